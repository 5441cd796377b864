/*
 * Ordinary least squares with residual variance and standard errors, splitting a vector into whole
 * blocks of k, and building an observation-stacked SUR design from regressors placed side by side.
 */
#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

vec ols_(vec y, mat X, double& s2, vec& se) {
  vec b = solve(X, y);
  vec e = y - X * b;
  // Residual variance over n - k degrees of freedom; the int casts keep the divisor signed.
  s2 = dot(e, e) / static_cast<double>(static_cast<int>(X.n_rows) - static_cast<int>(X.n_cols));
  mat V = inv_sympd(X.t() * X);
  se = sqrt(s2 * V.diag());
  return b;
}

namespace {

// The number of whole blocks of k in v; the integer division would kill the
// process for k = 0.
uword blocks(const vec& v, int k) {
  if (k <= 0) Rcpp::stop("block length must be positive, not %i", k);
  return v.n_elem / static_cast<uword>(k);
}

}  // namespace

mat vectomatbycol_(vec v, int k) {
  const uword r = blocks(v, k);
  // Leftover elements past r * k are dropped: a length-7 v with k = 3 gives a 3 x 2 matrix of
  // v(0..5), one block per column.
  return reshape(v.head(r * k), k, r);
}

mat vectomatbyrow_(vec v, int k) { return vectomatbycol_(std::move(v), k).t(); }

mat suremat_(mat X, ivec k) {
  if (any(k < 0)) Rcpp::stop("suremat_: the numbers of regressors must be non-negative");
  const int d = k.n_elem, n = X.n_rows;
  ivec c = rbind_(0, ivec(cumsum(k)));
  mat Z(n * d, c(d), fill::zeros);
  for (int j = 0; j < d; ++j) {
    // Equation j fills rows j, j + d, j + 2d, ... and its columns c(j) .. c(j+1) - 1, copied from
    // the same columns of X; for k = {2, 1}, c = {0, 2, 3}.
    uvec rows = conv_to<uvec>::from(seqaby_(j, d, n));
    uvec cols = conv_to<uvec>::from(vec(seqa_(c(j) + 1.0, double(c(j + 1)), k(j))) - 1.0);
    Z.submat(rows, cols) = X.cols(cols);
  }
  return Z;
}
