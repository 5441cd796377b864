#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"

#include <algorithm>

using namespace arma;

namespace {

// Positions at which the two bound tests agree: for a < b and NaN-free z
// exactly those with z between the bounds. n is the length the bounds are
// built to, so a z of another length fails in the library's size check.
uvec between(const vec& z, uword n, double a, double b, bool closedlow, bool closedhigh) {
  vec av(n), bv(n);
  av.fill(a);
  bv.fill(b);
  umat m1 = closedlow ? umat(z >= av) : umat(z > av);
  umat m2 = closedhigh ? umat(z <= bv) : umat(z < bv);
  return find(m1 == m2);
}

// The row at which each column attains its extreme m(j), which must be attained
// exactly once: a tie, or a column without a comparable element, fails in
// conv_to.
ivec onlyrow(const mat& X, const vec& m) {
  ivec out(X.n_cols);
  for (uword j = 0; j < X.n_cols; ++j) out(j) = conv_to<int>::from(find(X.col(j) == m(j)));
  return out;
}

vec pick(const vec& x, const vec& z, double a, double b, uvec& ind, bool closedlow, bool closedhigh) {
  ind = between(z, x.n_elem, a, b, closedlow, closedhigh);
  return x.elem(ind);
}

mat pickrows(const mat& X, const vec& z, double a, double b, uvec& ind, bool closedlow) {
  ind = between(z, X.n_rows, a, b, closedlow, false);
  return X.rows(ind);
}

}  // namespace

vec selif_(vec x, vec z, double a, double b, uvec& ind) { return pick(x, z, a, b, ind, false, false); }
vec selifgtlt_(vec x, vec z, double a, double b, uvec& ind) { return pick(x, z, a, b, ind, false, false); }
vec selifge_(vec x, vec z, double a, double b, uvec& ind) { return pick(x, z, a, b, ind, true, false); }
vec selifgele_(vec x, vec z, double a, double b, uvec& ind) { return pick(x, z, a, b, ind, true, true); }
mat selif_(mat X, vec z, double a, double b, uvec& ind) { return pickrows(X, z, a, b, ind, false); }
mat selifge_(mat X, vec z, double a, double b, uvec& ind) { return pickrows(X, z, a, b, ind, true); }
uvec findind_(vec z, double a, double b) { return between(z, z.n_elem, a, b, false, false); }
uvec findindge_(vec z, double a, double b) { return between(z, z.n_elem, a, b, true, false); }

// NaN compares unequal to 0 and is collected; -0 counts as 0.
uvec findnz_(vec x) { return find(x != 0.0); }
uvec findz_(vec x) { return find(x == 0.0); }

ivec maxindc_(mat X) { return onlyrow(X, maxc_(X)); }
ivec minindc_(mat X) { return onlyrow(X, minc_(X)); }
int maxindcc_(vec x) { return conv_to<int>::from(find(x == maxc_(x))); }
int minindcc_(vec x) { return conv_to<int>::from(find(x == minc_(x))); }

namespace {

// Distinct values ascending, and for every element the 1-based position of
// the value it equals. The values are sorted and distinct, so that is the
// first one not below it, found by bisection: a search from the front would
// take as long as the product of the lengths, seconds for the reallocation
// sweep of 1e5 observations with their own cluster each.
template <class V, class C>
V uniq(const V& x, C& counts, ivec& labels) {
  V u = unique(x);
  labels.zeros(x.n_elem);
  counts.zeros(u.n_elem);
  for (uword i = 0; i < x.n_elem; ++i) {
    const uword j = std::lower_bound(u.begin(), u.end(), x(i)) - u.begin();
    labels(i) = static_cast<int>(j + 1);
    counts(j) += 1;
  }
  return u;
}

}  // namespace

vec matuniq_(vec x, ivec& counts, ivec& labels) { return uniq(x, counts, labels); }
vec matuniq_(vec x, vec& counts, ivec& labels) { return uniq(x, counts, labels); }
ivec matuniq_(const ivec& x, vec& counts, ivec& labels) { return uniq(x, counts, labels); }

vec uniquec_(vec x, vec& counts, vec& sorted, uvec& order) {
  sorted = sort(x);
  order = sort_index(x) + 1;
  const uword N = x.n_elem;
  vec u(N, fill::zeros);
  u(0) = sorted(0);
  counts(0) = 1;
  uword K = 1;
  for (uword i = 1; i < N; ++i) {
    if (sorted(i) != u(K - 1)) {
      u(K) = sorted(i);
      counts(K) = 1;
      ++K;
    } else {
      counts(K - 1) += 1;
    }
  }
  u.resize(K);
  counts.resize(K);
  return u;
}
