// Gamma (shape a, rate b) and inverse-gamma (shape a, scale b) log densities,
// element by element; nothing is halved, callers pass the parameters meant.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {

// a log b - lgamma(a), as a whole array; the product checks a against b.
template <class T> T gconst_(const T& a, const T& b) {
  return a % log(b) - T(lngamma_(mat(a)));
}

// Separate statements fix the order of the size checks: a against b, then a
// against x, then b against x.
template <class T> T gamma_(const T& x, const T& a, const T& b) {
  T v = gconst_(a, b);
  v += (a - 1.0) % log(x);
  v -= b % x;
  return v;
}

template <class T> T gammax_(double x, const T& a, const T& b) {
  T v = gconst_(a, b);
  return v + (a - 1.0) * std::log(x) - b * x;
}

template <class T> T igamma_(const T& x, const T& a, const T& b) {
  T v = gconst_(a, b);
  v -= (a + 1.0) % log(x);
  v -= b / x;
  return v;
}

template <class T> T repeated_(double x, const T& a) {
  T out(a.n_rows, a.n_cols);
  out.fill(x);
  return out;
}

}  // namespace

double pdfg1_(double x, double a, double b) {
  return (a * std::log(b) - lngamma_(a)) + (a - 1.0) * std::log(x) - b * x;
}
vec pdfg1_(vec x, vec a, vec b) { return gamma_<vec>(x, a, b); }
vec pdfg1_(double x, vec a, vec b) { return gammax_<vec>(x, a, b); }
rowvec pdfg1r_(double x, rowvec a, rowvec b) { return gammax_<rowvec>(x, a, b); }
mat pdfg1_(mat x, mat a, mat b) { return gamma_<mat>(x, a, b); }
mat pdfg1_(vec x, mat a, mat b) { return gamma_<mat>(x * ones<rowvec>(a.n_cols), a, b); }
mat pdfg1_(double x, mat a, mat b) { return gammax_<mat>(x, a, b); }

double pdfig1_(double x, double a, double b) {
  return (a * std::log(b) - lngamma_(a)) - (a + 1.0) * std::log(x) - b / x;
}
vec pdfig1vvv_(vec x, vec a, vec b) { return igamma_<vec>(x, a, b); }
vec pdfig1_(double x, vec a, vec b) { return igamma_<vec>(x * ones_(static_cast<int>(a.n_elem)), a, b); }
rowvec pdfig1r_(double x, rowvec a, rowvec b) { return igamma_<rowvec>(repeated_(x, a), a, b); }
mat pdfig1_(mat x, mat a, mat b) { return igamma_<mat>(x, a, b); }
mat pdfig1vmm_(vec x, mat a, mat b) { return igamma_<mat>(x * ones<rowvec>(a.n_cols), a, b); }
mat pdfig1_(double x, mat a, mat b) { return igamma_<mat>(repeated_(x, a), a, b); }
