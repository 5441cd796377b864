/*
 * Applies R's mathematics library to scalars and, element by element, to vectors and matrices: the
 * normal distribution function and its quantile, the Student t distribution function and its
 * quantile for a given nu, and log-gamma. The vector and matrix versions pass their argument to
 * each, which transforms it in place and returns it, so the shape is kept. The scalar functions
 * phi, phiinv, lgam and the two t makers are what every public overload calls. lnmgamma_ builds
 * the multivariate log-gamma from lngammap_.
 */
#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

using namespace arma;

namespace {

// Applies a scalar function of R's mathematics library to every element,
// keeping the argument's shape.
template <class M, class F>
M each(M X, F f) {
  X.transform(f);
  return X;
}

double phi(double x) {
  if (std::isnan(x)) return x;
  // Infinite arguments map straight to 0 or 1, and NaN is returned unchanged, before R's routine
  // is called.
  if (!std::isfinite(x)) return x < 0 ? 0.0 : 1.0;
  double lower, upper;
  ::Rf_pnorm_both(x, &lower, &upper, 0, 0);
  return lower;
}

double phiinv(double p) { return ::Rf_qnorm5(p, 0.0, 1.0, 1, 0); }
double lgam(double x) { return ::Rf_lgammafn(x); }

auto tdist(double nu) {
  // nu is captured by value, so the returned function can be handed to each and applied to every
  // element with the same degrees of freedom.
  return [nu](double x) { return ::Rf_pt(x, nu, 1, 0); };
}
auto tquant(double nu) {
  return [nu](double p) { return ::Rf_qt(p, nu, 1, 0); };
}

}  // namespace

double lngamma_(double x) { return lgam(x); }
double lngamma(double x) { return lgam(x); }
vec lngammav_(vec x) { return each(std::move(x), lgam); }
mat lngamma_(mat X) { return each(std::move(X), lgam); }
double lngammap_(vec x) { return accu(lngammav_(std::move(x))); }

// log Gamma_p(a) = p(p-1)/4 log(pi) + sum_j log Gamma(a - (j-1)/2)
double lnmgamma_(int p, double a) {
  // The sum runs over the p arguments a, a - 1/2, …, a - (p-1)/2; for example, p = 3 and a = 2
  // give 2, 1.5 and 1.
  double s = lngammap_(seqav_(a, a - (p - 1) * 0.5, p));
  // With p = 1 this term is zero, and the result is just lgamma(a).
  return (p - 1) * p * 0.25 * 1.1447298858494002 + s;
}

double cdfn_(double x) { return phi(x); }
vec cdfnv_(vec x) { return each(std::move(x), phi); }
mat cdfn_(mat X) { return each(std::move(X), phi); }

double cdfninv_(double p) { return phiinv(p); }
vec cdfninv_(vec p) { return each(std::move(p), phiinv); }
mat cdfninv_(mat P) { return each(std::move(P), phiinv); }

double cdft_(double x, double nu) { return tdist(nu)(x); }
vec cdftv_(vec x, double nu) { return each(std::move(x), tdist(nu)); }
mat cdft_(mat X, double nu) { return each(std::move(X), tdist(nu)); }

double cdftinv_(double p, double nu) { return tquant(nu)(p); }
vec cdftinv_(vec p, double nu) { return each(std::move(p), tquant(nu)); }
mat cdftinv_(mat P, double nu) { return each(std::move(P), tquant(nu)); }
