// Multivariate normal log densities in precision form. The forms that factor
// the precision check it (shape, then positive definiteness) before the
// point and the mean, so an error about P comes first.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

#include <limits>

using namespace arma;

namespace {
const double log2pi = 1.8378770664093453;
}

double pdfmvn1a_(vec x, vec mu, mat R) {
  const vec z = R * (x - mu);
  return accu(log(R.diag())) - (x.n_elem / 2.0) * log2pi - 0.5 * dot(z, z);
}

double dmvn2(vec x, vec mu, mat R) {
  return pdfmvn1a_(std::move(x), std::move(mu), std::move(R));
}

double pdfmvn1_(vec x, vec mu, mat P) {
  const mat R = symchol_(std::move(P));
  return pdfmvn1a_(std::move(x), std::move(mu), R);
}

vec pdfmvn1_(mat x, mat mu, mat P) {
  const mat R = symchol_(std::move(P));
  const mat Z = R * (x - mu);
  const double c = accu(log(R.diag())) - (x.n_rows / 2.0) * log2pi;
  vec out(Z.n_cols);
  for (uword j = 0; j < Z.n_cols; ++j) out(j) = c - 0.5 * dot(Z.col(j), Z.col(j));
  return out;
}

// Log-determinant of P as passed: neither symmetrised nor factored, the sign
// of the determinant ignored, NaN where the library cannot form it.
double pdfmvn1(vec x, vec mu, mat P) {
  const vec e = x - mu;
  double ld = 0.0, sign = 0.0;
  if (!log_det(ld, sign, P)) ld = std::numeric_limits<double>::quiet_NaN();
  const double q = as_scalar(e.t() * P * e);
  return 0.5 * ld - (x.n_elem / 2.0) * log2pi - 0.5 * q;
}
