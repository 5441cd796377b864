#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

// The library's column statistics; a matrix gives its per-column row of
// results as a column.

double sumc_(vec x) { return accu(x); }
int sumc_(ivec x) { return accu(x); }
vec sumc_(mat A) { return sum(A, 0).t(); }
vec meanc_(mat A) { return mean(A, 0).t(); }
vec medianc_(mat A) { return median(A, 0).t(); }
double medianc_(vec x) { return median(x); }
vec stdc_(mat A) { return stddev(A, 0, 0).t(); }
double stdc1_(vec x) { return x.n_elem < 2 ? 0.0 : stddev(x); }

// The library's extremes start from -Inf (+Inf) and take every element that
// compares greater (smaller), so NaN is passed over.
double maxc_(vec x) { return max(x); }
double maxc_(double a, double b) { return maxc_(vec{a, b}); }
int maxc_(ivec x) { return max(x); }
vec maxc_(mat A) { return max(A, 0).t(); }
double minc_(vec x) { return min(x); }
int minc_(ivec x) { return min(x); }
vec minc_(mat A) { return min(A, 0).t(); }

vec cumsumc_(vec x) { return cumsum(x); }
mat cumsumc_(mat A) { return cumsum(A, 0); }
mat prodc_(mat A) { return prod(A, 0).t(); }

mat sortc_(mat A, int cn) {
  vec key = A.col(static_cast<uword>(cn) - 1);
  // sorted first so that a NaN key is reported by sort()
  vec sorted = sort(key);
  mat out = A.rows(stable_sort_index(key));
  out.col(static_cast<uword>(cn) - 1) = sorted;
  return out;
}

mat permutation_(ivec lab) {
  const uword n = lab.n_elem;
  mat P(n, n, fill::zeros);
  // unsigned arithmetic: a label of 0 or below becomes an out-of-range column
  for (uword i = 0; i < n; ++i) P(i, static_cast<uword>(lab(i)) - 1) = 1.0;
  return P;
}

vec lag_(vec x, int nlag) {
  const uword n = x.n_elem, l = static_cast<uword>(nlag);
  vec y(n, fill::zeros);
  y.rows(l, n - 1) = x.rows(0, n - l - 1);
  return y;
}
