#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include <cstdint>

using namespace arma;

namespace {

uword count(int n) {
  if (n < 0) Rcpp::stop("sequence length must be non-negative, not %i", n);
  return static_cast<uword>(n);
}

// Point i of n from a to b: the product is rounded before a is added (no fused
// multiply-add), and the last point is b itself.
double point(double a, double d, uword i) {
  volatile double step = i * d;
  return a + step;
}

}  // namespace

vec seqav_(double a, double b, int n) {
  vec out(count(n));
  if (n == 0) return out;
  double d = (b - a) / (n - 1);
  for (uword i = 0; i + 1 < out.n_elem; ++i) out(i) = point(a, d, i);
  out(n - 1) = b;
  return out;
}

mat seqa_(double a, double b, int n) {
  if (count(n) == 0) return mat();
  return seqav_(a, b, n);
}

ivec seqa_(int a, int b, int n) {
  ivec out(count(n));
  if (n == 0) return out;
  // The difference is taken in double so that distant ends cannot overflow.
  double d = (static_cast<double>(b) - a) / (n - 1);
  for (uword i = 0; i + 1 < out.n_elem; ++i) out(i) = static_cast<int>(point(a, d, i));
  out(n - 1) = b;
  return out;
}

ivec seqai_(int a, int step, int n) {
  ivec out(count(n));
  int v = a;
  for (uword i = 0; i < out.n_elem; ++i, v += step) out(i) = v;
  return out;
}

namespace {

// Running sum from a; the first element is written before the length is
// looked at, so an empty request fails in the library's bounds check.
template <class V>
V runningsum(typename V::elem_type a, typename V::elem_type step, int n) {
  V out(count(n));
  out.row(0).fill(a);
  for (uword i = 1; i < out.n_elem; ++i) out(i) = out(i - 1) + step;
  return out;
}

}  // namespace

vec seqaby_(double a, double step, int n) { return runningsum<vec>(a, step, n); }
ivec seqaby_(int a, int step, int n) { return runningsum<ivec>(a, step, n); }

vec seqa1mixed0_(vec x, double a, double b, int n, int k) {
  vec xs = sort(x);
  const uword N = xs.n_elem;
  vec out{a};
  // Only the step of the n-point grid is used: for n > 2 its first two
  // points are formed as seqav_ forms them, without the other n - 2 (a
  // hostile n would otherwise allocate gigabytes before any check).
  double h;
  if (n > 2) {
    const double d = (b - a) / (n - 1);
    h = point(a, d, 1) - point(a, d, 0);
  } else {
    const vec g = seqav_(a, b, n);
    h = g(1) - g(0);
  }
  double lo = a, hi = a + h;
  uvec ind;
  while (hi < b) {
    // A step lost to rounding (or underflow) would never reach b.
    if (!(hi > lo)) Rcpp::stop("seqa1mixed0_: grid step %s too small to advance from %s",
                                 fmtnum_(h).c_str(), fmtnum_(lo).c_str());
    int c = selifgele_(xs, xs, lo, hi, ind).n_elem;
    if (c > k) {
      out = rbind_(out, hi);
    } else if (c >= 1) {
      double t = xs(ind(0));
      uword j = 0;
      while (xs(j) != t) ++j;
      // in 64 bits: j + k + 1 may pass the 32-bit index range
      std::uint64_t p = std::uint64_t(j) + k + 1;
      double v = p < N - 1 ? xs(static_cast<uword>(p)) : xs(N - 1);
      // Widening onto the largest observation where the walk already stands
      // cannot move it: the rest of the data lie in one last stretch.
      if (v <= lo) break;
      out = rbind_(out, v);
      hi = v;
    }
    lo = hi;
    hi = hi + h;
  }
  if (lo < b) {
    int c = selifgele_(xs, xs, lo, b, ind).n_elem;
    if (c > k) {
      out = rbind_(out, b);
    } else {
      out(out.n_elem - 1) = b;
    }
  }
  return out;
}
