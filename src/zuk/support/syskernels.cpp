// Log-likelihoods of seemingly unrelated and multivariate regressions.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

// ---- systems ---------------------------------------------------------------

double liksure_(vec y, int n, int d, mat X, vec beta, mat Omega) {
  // The residuals are reshaped so that each of the n observations has its own column of d values;
  // liksuret_ reads them the same way, one column per observation.
  vec e = y - X * beta;
  mat E = vectomatbycol_(e, d);
  mat Oi = inv_sympd(Omega);
  mat OiE = Oi * E;
  // The dot product of E with Omega^{-1}E adds up every column's quadratic form e_i' Omega^{-1}
  // e_i in one pass.
  double Q = dot(vectorise(E), vectorise(OiE));
  double L, sign;
  // A failed log-determinant makes the whole result NaN instead of raising an error; the sign is
  // not used.
  if (!log_det(L, sign, Omega)) L = datum::nan;
  int nd = n * d;
  return double(nd) * (-0.5) * 1.8378770664093453 + double(n) * (-0.5) * L +
         Q * (-0.5);
}

double liksuret_(vec y, int n, int d, mat X, vec beta, mat Ominv, double nu) {
  vec e = y - X * beta;
  mat E = vectomatbycol_(e, d);
  vec zero(d, fill::zeros);
  double s = 0.0;
  // a microsecond an observation
  for (int i = 0; i < n; ++i) {
    // Checking only at i = 0, 1024, 2048, … lets a long loop be interrupted without paying for the
    // check at every step.
    if (i % 1024 == 0) checkinterrupt_();
    s += pdfmvt1_(vec(E.col(i)), zero, Ominv, nu);
  }
  return s;
}

double likmvr_(mat Y, mat X, mat B, mat Siginv) {
  mat E = Y - X * B;
  double n = double(Y.n_rows), d = double(Y.n_cols);
  // Rows of E are the observations here, so this trace equals the sum of each row's quadratic form
  // with Siginv.
  double T = trace((E.t() * E) * Siginv);
  double D = det(Siginv);
  // Siginv is a precision matrix, so log det(Siginv) is added rather than subtracted; a
  // determinant of zero or below makes the result infinite or NaN.
  return n * 0.5 * std::log(D) + (n * d) * 0.5 * (-1.8378770664093453) - T * 0.5;
}

double likmvrt_(mat Y, mat X, mat B, mat Siginv, double nu) {
  mat E = Y - X * B;
  vec zero(Y.n_cols, fill::zeros);
  double s = 0.0;
  for (uword i = 0; i < E.n_rows; ++i) {
    if (i % 1024 == 0) checkinterrupt_();
    s += pdfmvt1_(vec(E.row(i).t()), zero, Siginv, nu);
  }
  return s;
}
