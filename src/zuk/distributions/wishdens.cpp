// Wishart (given the inverse of its scale), inverse-Wishart (given its scale)
// and Dirichlet log densities. The scale argument is factored before the
// point, so its errors come first.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {
const double ln2 = 0.6931471805599453;
}

double pdfwish1_(mat x, mat Sinv, double nu) {
  const double h = nu / 2.0;
  if (x.n_rows == 1) {
    const double x11 = x(0, 0), s = Sinv(0, 0);
    // For a 1x1 point the Wishart reduces to a gamma on x11, with shape nu/2 and rate Sinv/2.
    return h * std::log(s / 2.0) - lngamma_(h) + (h - 1.0) * std::log(x11) - x11 * (s / 2.0);
  }
  const int p = static_cast<int>(x.n_rows);
  const double g = lnmgamma_(p, h);
  // Both matrices are symmetrised before their Cholesky factors, so only their symmetric parts
  // enter.
  Sinv = (Sinv + Sinv.t()) / 2.0;
  const double lS = lndet1_(chol(Sinv));
  x = (x + x.t()) / 2.0;
  const double lX = lndet1_(chol(x));
  const double t = trace(x * Sinv);
  return -h * p * ln2 - g + h * lS + ((nu - p - 1.0) / 2.0) * lX - 0.5 * t;
}

double pdfiwish1_(mat x, mat S, double nu) {
  const double h = nu / 2.0;
  if (x.n_rows == 1) {
    const double x11 = x(0, 0), s = S(0, 0);
    // For a 1x1 point it is an inverse gamma, with shape nu/2 and scale S/2.
    return h * std::log(s / 2.0) - lngamma_(h) - (h + 1.0) * std::log(x11) - (s / 2.0) / x11;
  }
  const int p = static_cast<int>(x.n_rows);
  const double g = lnmgamma_(p, h);
  S = (S + S.t()) / 2.0;
  const double lS = lndet1_(chol(S));
  x = (x + x.t()) / 2.0;
  const double lX = lndet1_(chol(x));
  const double t = trace(inv(x) * S);
  return -h * p * ln2 - g + h * lS - ((p + nu + 1.0) / 2.0) * lX - 0.5 * t;
}

double pdfdir_(vec x, vec a) {
  const double t = accu((a - 1.0) % log(x));
  // With every a equal to 1 the log-kernel term is zero and the result is lngamma(K), the flat
  // density on the simplex.
  return t + (lngamma_(accu(a)) - accu(lngammav_(a)));
}
