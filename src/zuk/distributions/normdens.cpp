// Univariate normal log densities. Each overload applies one formula element
// by element; the standard deviation's logarithm is taken after the square
// root, so that every form gives the same bits for the same element.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {

const double halflog2pi = 0.9189385332046727;

// Subtraction checks x against mu and the division x against the scale, in
// that order, with the library's own size errors.
template <class T> T lnorm_(const T& x, const T& mu, const T& sd) {
  const T z = (x - mu) / sd;
  return (-halflog2pi - log(sd)) - 0.5 * square(z);
}

inline double lnorm_(double x, double mu, double sd) {
  const double z = (x - mu) / sd;
  return (-halflog2pi - std::log(sd)) - 0.5 * (z * z);
}

// A column repeated across nc columns, as the outer product with ones.
inline mat spread_(const vec& x, uword nc) { return x * ones<rowvec>(nc); }

template <class T> T filled_(uword nr, uword nc, double v) {
  T out(nr, nc);
  out.fill(v);
  return out;
}

}  // namespace

double pdfn1_(double x) { return -0.5 * (x * x) - halflog2pi; }
vec pdfn1_(vec x) { return -0.5 * square(x) - halflog2pi; }
rowvec pdfn1_(rowvec x) { return -0.5 * square(x) - halflog2pi; }
mat pdfn1_(mat x) { return -0.5 * square(x) - halflog2pi; }

double pdfnor1_(double x, double mu, double s2) { return lnorm_(x, mu, std::sqrt(s2)); }
double pdfnor1s(double x, double mu, double s2) { return pdfnor1_(x, mu, s2); }

vec pdfnor1_(double x, vec mu, vec s2) {
  return lnorm_<vec>(filled_<vec>(mu.n_elem, 1, x), mu, sqrt(s2));
}

vec pdfnorsd1_(double x, vec mu, vec sd) {
  return lnorm_<vec>(filled_<vec>(mu.n_elem, 1, x), mu, sd);
}

vec pdfnorsd1_(vec x, vec mu, vec sd) { return lnorm_<vec>(x, mu, sd); }

vec pdfnor1_(vec x, vec mu, vec s2) { return lnorm_<vec>(x, mu, sqrt(s2)); }

vec pdfnor1_(vec x, vec mu, double s2) {
  return lnorm_<vec>(x, mu, sqrt(filled_<vec>(x.n_elem, 1, s2)));
}

vec pdfnor1vvd_(vec x, vec mu, double s2) { return pdfnor1_(std::move(x), std::move(mu), s2); }

vec pdfnor11_(vec x, vec mu, double P) {
  const double r = std::sqrt(P);
  const vec z = (x - mu) * r;
  return (std::log(r) - halflog2pi) - 0.5 * square(z);
}

mat pdfnor1_(mat x, mat mu, mat s2) { return lnorm_<mat>(x, mu, sqrt(s2)); }

mat pdfnor1_(mat x, mat mu, double s2) {
  return lnorm_<mat>(x, mu, sqrt(filled_<mat>(x.n_rows, x.n_cols, s2)));
}

mat pdfnor1_(vec x, mat mu, mat s2) {
  return lnorm_<mat>(spread_(x, mu.n_cols), mu, sqrt(s2));
}

mat pdfnor1_(mat x, vec mu, double s2) {
  return lnorm_<mat>(x, spread_(mu, x.n_cols), sqrt(filled_<mat>(x.n_rows, x.n_cols, s2)));
}

mat pdfnor1_(vec x, mat mu, double s2) {
  return lnorm_<mat>(spread_(x, mu.n_cols), mu, sqrt(filled_<mat>(mu.n_rows, mu.n_cols, s2)));
}

// Nothing checks a < b or that x lies inside: reversed bounds give NaN and
// equal ones +Inf, the values of the formula.
double pdfnor1ab_(double x, double mu, double s2, double a, double b) {
  const double sd = std::sqrt(s2);
  const double D = cdfn_((b - mu) / sd) - cdfn_((a - mu) / sd);
  return lnorm_(x, mu, sd) - std::log(D);
}
