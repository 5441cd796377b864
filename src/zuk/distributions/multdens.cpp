// Normal and t log densities of one point under a row of precision
// multipliers w: entry k has precision (or precision-type matrix) w_k P. The
// Dirichlet-process code scores one observation against every cluster so.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {
const double pi = 3.141592653589793, halflog2pi = 0.9189385332046727;

inline double tconst_(double nu, double d) {
  return lngamma_((nu + d) / 2.0) - lngamma_(nu / 2.0) - (d / 2.0) * std::log(nu * pi);
}

// Univariate normal (t when nu is given) entries with mean m(k) and
// precision w_k P; mean(k) reads the k-th mean, bounds-checked.
template <class M> vec lnormw_(double x, M mean, double P, const rowvec& w) {
  const double c = 1.0 / P;
  vec out(w.n_elem);
  for (uword k = 0; k < w.n_elem; ++k) {
    const double sd = std::sqrt(c / w(k));
    const double f = (x - mean(k)) / sd;
    out(k) = -halflog2pi - std::log(sd) - 0.5 * (f * f);
  }
  return out;
}

template <class M> vec ltw_(double x, M mean, double P, const rowvec& w, const vec& nu) {
  const double c = 1.0 / P;
  vec out(w.n_elem);
  for (uword k = 0; k < w.n_elem; ++k) {
    const double v = c / w(k), e = x - mean(k), n = nu(k), h = (n + 1.0) / 2.0;
    out(k) = lngamma_(h) - lngamma_(n / 2.0) - 0.5 * std::log(n * pi) - std::log(std::sqrt(v)) -
             h * std::log(e * e / (v * n) + 1.0);
  }
  return out;
}

}  // namespace

vec pdfmvn2_(vec x, vec mu, mat P, rowvec w) {
  const vec s = sqrt(w.t());
  const mat R = symchol_(std::move(P));
  const vec z = R * (x - mu);
  const double L = lndet1_(R), d = x.n_elem;
  vec out(s.n_elem);
  for (uword k = 0; k < s.n_elem; ++k)
    out(k) = 0.5 * L + d * std::log(s(k)) + accu(-halflog2pi - 0.5 * square(s(k) * z));
  return out;
}

vec pdfmvn2_(double x, double mu, double P, rowvec w) {
  return lnormw_(x, [mu](uword) { return mu; }, P, w);
}

vec pdfmvn2_(double x, rowvec mu, double P, rowvec w) {
  return lnormw_(x, [&mu](uword k) { return mu(k); }, P, w);
}

vec pdfmvt2_(vec x, vec mu, mat P, rowvec w, vec nu) {
  const vec s = sqrt(w.t());
  const double d = x.n_elem;
  vec c(nu.n_elem);
  for (uword k = 0; k < nu.n_elem; ++k) c(k) = tconst_(nu(k), d);
  const mat R = symchol_(std::move(P));
  const double l = accu(log(R.diag()));
  const vec z = R * (x - mu);
  vec q(s.n_elem);
  for (uword k = 0; k < s.n_elem; ++k) q(k) = accu(square(s(k) * z));
  const vec r = log(1.0 + q / nu);
  return c + d * log(s) + l - ((nu + d) / 2.0) % r;
}

vec pdfmvt2_(double x, double mu, double P, rowvec w, vec nu) {
  return ltw_(x, [mu](uword) { return mu; }, P, w, nu);
}

vec pdfmvt2r_(double x, rowvec mu, double P, rowvec w, vec nu) {
  return ltw_(x, [&mu](uword k) { return mu(k); }, P, w, nu);
}
