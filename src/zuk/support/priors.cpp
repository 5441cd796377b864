// Prior parameters from prior moments, and moments back from parameters.
// Variance and precision priors use the doubled (nu, delta) pair: inverse
// gamma (nu/2, scale delta/2) or gamma (nu/2, rate delta/2).
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

Rcpp::List paramb_(double pmean, double psd) {
  double v = psd * psd, m = pmean;
  double k = (1.0 - m) * m / v - 1.0;
  Rcpp::List out;
  out.push_back(m * k, "a");
  out.push_back((1.0 - m) * k, "b");
  return out;
}

// Inverse gamma with shape a = m^2/s^2 + 2 has mean m and sd s: the scale (a - 1) m is returned
// doubled as delta, and nu = 2a. Example: m = 1, s = 1 gives a = 3, nu = 6, delta = 4, and back
// (delta/2)/(a - 1) = 1.
double paramig_(double m, double s, double& nu) {
  double a = m * m / (s * s) + 2.0;
  nu = 2.0 * a;
  return 2.0 * (a - 1.0) * m;
}

// Gamma with rate r = m/s^2 and shape r m has mean m and sd s. Both are returned doubled, as delta
// = 2r and nu = 2rm.
double paramg_(double m, double s, double& nu) {
  double r = m / (s * s);
  nu = 2.0 * (r * m);
  return 2.0 * r;
}

vec paramgv_(vec m, vec s, vec& nu) {
  vec r = m / (s % s);
  nu = 2.0 * (m % r);
  return 2.0 * r;
}

double gammsd_(double nu, double delta, double& sd) {
  // sd = sqrt(shape)/rate, written as sqrt(mean/rate).
  double mean = (nu / 2.0) / (delta / 2.0);
  sd = std::sqrt(mean / (delta / 2.0));
  return mean;
}

vec gammsdv_(vec nu, vec delta, vec& sd) {
  vec mean = (nu / 2.0) / (delta / 2.0);
  sd = sqrt(mean / (delta / 2.0));
  return mean;
}

double igammsd_(double nu, double delta, double& sd) {
  double A = nu / 2.0;
  double mean;
  // With nu/2 <= 1 the mean is NaN. With nu/2 <= 2 sd is not written and keeps the caller's value.
  if (A <= 1.0) {
    std::cout << "the mean does not exist for nu/2 <= 1" << std::endl;
    mean = datum::nan;
  } else {
    mean = (delta / 2.0) / (A - 1.0);
  }
  if (A <= 2.0) {
    std::cout << "the std. dev does not exist for nu/2 <= 2" << std::endl;
  } else {
    // This equals mean/sqrt(A - 2).
    sd = std::sqrt(mean * mean / (A - 2.0));
  }
  return mean;
}

vec diricms_(vec alpha, vec& sd) {
  double a0 = accu(alpha);
  vec mean = alpha / a0;
  // Component variance is E[x^2] - mean^2, with E[x^2] = alpha(alpha + 1)/(a0(a0 + 1)).
  sd = sqrt(alpha % (alpha + 1.0) / (a0 * (a0 + 1.0)) - mean % mean);
  return mean;
}

mat paramwish_(double nu, mat Sigma) {
  double d = double(Sigma.n_cols);
  // Returns S = ((nu - d - 1) Sigma)^-1, so that E[W^-1] = S^-1/(nu - d - 1) equals Sigma. It
  // needs nu > d + 1 and Sigma positive definite.
  return inv_sympd((nu - d - 1.0) * Sigma);
}
