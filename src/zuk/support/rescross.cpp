// Residual cross-products of a linear model from fixed cross-products, for
// samplers whose per-iteration residual sums would otherwise pass over every
// observation.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

rescross_::rescross_(const mat& Y, const mat& Z, const mat& ZtZ_, const mat& Bref_)
    : ZtZ(ZtZ_), Bref(Bref_) {
  absZtZ = abs(ZtZ);
  if (Z.n_rows != Y.n_rows || Bref.n_rows != Z.n_cols || Bref.n_cols != Y.n_cols ||
      ZtZ.n_rows != Z.n_cols || ZtZ.n_cols != Z.n_cols)
    Rcpp::stop("residual cross-products: Y is %d x %d, Z %d x %d, the reference "
               "%d x %d and Z'Z %d x %d, which do not conform",
               (int)Y.n_rows, (int)Y.n_cols, (int)Z.n_rows, (int)Z.n_cols,
               (int)Bref.n_rows, (int)Bref.n_cols, (int)ZtZ.n_rows, (int)ZtZ.n_cols);
  const mat E0 = Y - Z * Bref;
  S0 = E0.t() * E0;
  C = Z.t() * E0;
}

rescross_ rescross_::parts(mat ZtZ, mat C, mat S0, mat Bref) {
  if (ZtZ.n_rows != ZtZ.n_cols || C.n_rows != ZtZ.n_rows || Bref.n_rows != ZtZ.n_rows ||
      C.n_cols != Bref.n_cols || S0.n_rows != C.n_cols || S0.n_cols != C.n_cols)
    Rcpp::stop("residual cross-products: Z'Z is %d x %d, Z'E0 %d x %d, E0'E0 %d x %d "
               "and the reference %d x %d, which do not conform",
               (int)ZtZ.n_rows, (int)ZtZ.n_cols, (int)C.n_rows, (int)C.n_cols,
               (int)S0.n_rows, (int)S0.n_cols, (int)Bref.n_rows, (int)Bref.n_cols);
  rescross_ r;
  r.absZtZ = abs(ZtZ);
  r.ZtZ = std::move(ZtZ);
  r.C = std::move(C);
  r.S0 = std::move(S0);
  r.Bref = std::move(Bref);
  return r;
}

bool rescross_::at(const mat& B, mat& S) const {
  if (B.n_rows != Bref.n_rows || B.n_cols != Bref.n_cols)
    Rcpp::stop("residual cross-products: the coefficients are %d x %d, not %d x %d",
               (int)B.n_rows, (int)B.n_cols, (int)Bref.n_rows, (int)Bref.n_cols);
  const mat D = B - Bref;
  const mat CD = C.t() * D;
  const mat Q = D.t() * ZtZ * D;
  S = S0 - CD - CD.t() + Q;
  S = 0.5 * (S + S.t());
  // Each diagonal is a sum of terms whose rounding is of the order of the
  // largest magnitudes involved: the absolute-value form bounds them. Above
  // 1000 times the result, rounding of a few ulps of the terms could reach
  // about 1e-12 of it.
  const mat aD = abs(D);
  for (uword a = 0; a < S.n_rows; ++a) {
    const double mag = std::abs(S0(a, a)) + 2.0 * dot(abs(C.col(a)), aD.col(a)) +
                       as_scalar(aD.col(a).t() * absZtZ * aD.col(a));
    if (!(S(a, a) > 0.0) || !(1e3 * S(a, a) >= mag)) return false;
  }
  return true;
}
