// Multivariate t log densities with a precision-type matrix P (scale P^-1):
// kernel (1 + (x - mu)' P (x - mu) / nu)^(-(nu + d) / 2).
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>
#include <limits>

using namespace arma;

namespace {
const double pi = 3.141592653589793;
}

// The one-dimensional case, d = 1: 0.5 log P is the log of the reciprocal square root of the
// scale, and e P e / nu is the quadratic form.
double pdfmvt1_(double x, double mu, double P, double nu) {
  const double h = (nu + 1.0) / 2.0, e = x - mu;
  return lngamma_(h) - lngamma_(nu / 2.0) - 0.5 * std::log(nu * pi) + 0.5 * std::log(P) -
         h * std::log(e * (e * P) / nu + 1.0);
}

// Half the log-determinant comes from the factor's diagonal: R'R = (P + P')/2, so the sum of log
// R_ii is half of log det, and z'z is the quadratic form.
double pdfmvt1_(vec x, vec mu, mat P, double nu) {
  const double d = x.n_elem, h = (d + nu) / 2.0;
  const double g1 = lngamma_(h), g2 = lngamma_(nu / 2.0);
  const mat R = symchol_(std::move(P));
  const vec z = R * (x - mu);
  return g1 - g2 - (d / 2.0) * std::log(nu * pi) + accu(log(R.diag())) -
         h * std::log(dot(z, z) / nu + 1.0);
}

vec pdfmvt1_(mat x, mat mu, mat P, double nu) {
  const double d = x.n_rows, h = (d + nu) / 2.0;
  const double c = lngamma_(h) - lngamma_(nu / 2.0) - (d / 2.0) * std::log(nu * pi);
  const mat R = symchol_(std::move(P));
  // Each column of x is one point, scored against the matching column of mu; the constant and the
  // factor are formed once and shared by every column.
  const mat Z = R * (x - mu);
  const double c1 = c + accu(log(R.diag()));
  vec out(Z.n_cols);
  for (uword j = 0; j < Z.n_cols; ++j)
    out(j) = c1 - h * std::log(dot(Z.col(j), Z.col(j)) / nu + 1.0);
  return out;
}

// Log-determinant of P as passed, as in pdfmvn1: no symmetrising, no factor.
double pdfmvt1(vec x, vec mu, mat P, double nu) {
  const double d = x.n_elem, h = (d + nu) / 2.0;
  const double g1 = lngamma(h), g2 = lngamma(nu / 2.0);
  const vec e = x - mu;
  double ld = 0.0, sign = 0.0;
  // A failed log_det makes ld NaN, so the whole result is NaN rather than an error.
  if (!log_det(ld, sign, P)) ld = std::numeric_limits<double>::quiet_NaN();
  const double q = as_scalar(e.t() * P * e);
  return g1 - g2 - (d / 2.0) * std::log(nu * pi) + 0.5 * ld - h * std::log(q / nu + 1.0);
}
