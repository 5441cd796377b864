#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <cmath>

using namespace arma;

namespace {

// The order of a symmetric matrix whose half-vectorised form fits in L
// elements: the largest n with n(n+1)/2 <= L (strict = false) or n(n-1)/2 <= L.
uword sidefor(uword L, bool strict) {
  double r = std::sqrt(8.0 * L + 1.0);
  return static_cast<uword>((strict ? r + 1.0 : r - 1.0) * 0.5);
}

mat lowerfrom(const vec& v) {
  uword n = sidefor(v.n_elem, false);
  mat M(n, n, fill::zeros);
  // element access, not a span copy, so that an empty column raises the
  // library's bounds error instead of yielding a 0 x 0 matrix
  M(0, 0) = v(0);
  for (uword i = 1; i < n; ++i) {
    uword s = i * (i + 1) / 2;
    M(i, span(0, i)) = v.subvec(s, s + i).t();
  }
  return M;
}

// Mirrors the strictly lower triangle into the upper one, keeping the diagonal.
mat mirror(mat M) {
  vec d = M.diag();
  M += M.t();
  M.diag() = d;
  return M;
}

}  // namespace

vec vech_(mat A) {
  uword n = A.n_rows;
  vec out(n * (n + 1) / 2, fill::zeros);
  out(0) = A(0, 0);
  for (uword i = 1; i < n; ++i) {
    uword s = i * (i + 1) / 2;
    out.subvec(s, s + i) = A(i, span(0, i)).t();
  }
  return out;
}

vec vech(mat A) { return vech_(std::move(A)); }

vec vech1(mat A) {
  uword n = A.n_rows;
  vec out(n > 0 ? n * (n - 1) / 2 : 0, fill::zeros);
  for (uword i = 1; i < n; ++i) {
    uword s = i * (i - 1) / 2;
    out.subvec(s, s + i - 1) = A(i, span(0, i - 1)).t();
  }
  return out;
}

mat xpndlow_(vec v) { return lowerfrom(v); }
mat xpndlow(vec v) { return lowerfrom(v); }
mat xpnd_(vec v) { return mirror(lowerfrom(v)); }
mat xpnd(vec v) { return xpnd_(std::move(v)); }

mat xpnd1(vec v) {
  uword n = sidefor(v.n_elem, true);
  mat M(n, n, fill::eye);
  for (uword i = 1; i < n; ++i) {
    uword s = i * (i - 1) / 2;
    M(i, span(0, i - 1)) = v.subvec(s, s + i - 1).t();
  }
  return mirror(M);
}
