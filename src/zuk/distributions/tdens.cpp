// Univariate Student-t log densities with location, (squared) scale and
// degrees of freedom, element by element.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {
const double pi = 3.141592653589793;

// The part of the log density that depends on nu alone.
inline double tconst_(double nu) {
  // The log normalising constant of a unit-scale Student-t; at nu = 1 it is 0 - log(sqrt(pi)) -
  // 0.5 log(pi) = -log(pi), the Cauchy peak 1/pi.
  return lngamma_((nu + 1.0) / 2.0) - lngamma_(nu / 2.0) - 0.5 * std::log(nu * pi);
}
}  // namespace

// s2 is the squared scale, so log(sqrt(s2)) is the scale's log; at x = mu the kernel term
// vanishes, leaving tconst_(nu) - log(sd).
double pdft1_(double x, double mu, double s2, double nu) {
  const double h = (nu + 1.0) / 2.0, e = x - mu;
  return tconst_(nu) - std::log(std::sqrt(s2)) - h * std::log(1.0 + e * e / (s2 * nu));
}

vec pdft1_(vec x, vec mu, double s2, double nu) {
  const double h = (nu + 1.0) / 2.0;
  // With one s2 and nu for all elements, the constant is formed once and broadcast.
  const double d = tconst_(nu) - std::log(std::sqrt(s2));
  const vec e = x - mu;
  return d - h * log(square(e) / (s2 * nu) + 1.0);
}

vec pdft1vvv_(vec x, vec mu, vec s2, double nu) {
  const double h = (nu + 1.0) / 2.0, c = tconst_(nu);
  const vec q = square(x - mu) / s2;
  // 0.5 * log(s2) is the per-element log scale.
  return (c - 0.5 * log(s2)) - h * log(1.0 + q / nu);
}

vec pdft1vvvv_(vec x, vec mu, vec s2, vec nu) {
  const vec q = square(x - mu) / s2;
  // Only nu is checked here, against x, before the products with h.
  arma_assert_same_size(nu, x, "element-wise multiplication");
  const vec h = (nu + 1.0) / 2.0;
  const vec c = lngammav_(h) - lngammav_(nu / 2.0) - 0.5 * log(nu * pi);
  return (c - 0.5 * log(s2)) - h % log(1.0 + q / nu);
}

// sd is a standard deviation, not a squared scale.
vec pdftsd1_(vec x, vec mu, vec sd, double nu) {
  const double h = (nu + 1.0) / 2.0;
  const double c = lngamma(h) - lngamma(nu / 2.0) - 0.5 * std::log(nu * pi);
  const vec z = (x - mu) / sd;
  return (c - log(sd)) - h * log(1.0 + square(z) / nu);
}
