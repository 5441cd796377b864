#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <limits>

using namespace arma;

mat mult_(mat A, mat B) { return A * B; }
mat mult_(mat A, mat B, mat C) { return A * B * C; }

// Row i is bp times the i-th block of k = len(bp) consecutive rows of W; rows
// beyond the last whole block are ignored.
mat multbpWsure_(rowvec bp, mat W) {
  const uword k = bp.n_elem;
  const uword n = k == 0 ? 0 : W.n_rows / k;
  mat out(n, W.n_cols, fill::zeros);
  for (uword i = 0; i < n; ++i) out.row(i) = bp * W.rows(i * k, i * k + k - 1);
  return out;
}

double quadratic_(vec x, vec mu, mat A) {
  vec e = x - mu;
  return as_scalar(e.t() * A * e);
}

mat invpd_(mat A) { return inv_sympd(A); }

mat matinverse_(mat A, mat B, mat C) {
  mat P = A * B;
  mat M = C + B.t() * P;
  // inverted on its own, so that the product cannot swap it for a solve
  mat Minv = inv_sympd(M);
  return A - P * Minv * P.t();
}

mat corr_(mat A, mat B) { return cor(A, B); }

// The sign is dropped; a failed decomposition gives NaN rather than an error.
double lndet_(mat A) {
  double val, sign;
  if (!log_det(val, sign, A)) return std::numeric_limits<double>::quiet_NaN();
  return val;
}

double lndet1_(mat R) { return 2.0 * accu(log(R.diag())); }

mat covtocorr_(mat S, int d) {
  mat D = eye_(d);
  D.diag() = 1.0 / sqrt(S.diag());
  return D * S * D;
}

vec solvea(mat A, vec b) { return solve(A, b); }
