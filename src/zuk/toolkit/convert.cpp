#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include <algorithm>
#include <cstdio>
#include <limits>

using namespace arma;

namespace {

// Rcpp's vector constructor coerces as R does (keeping attributes such as
// "dim") and raises not_compatible for types R cannot coerce.
template <int RTYPE>
Rcpp::Vector<RTYPE> coerced(SEXP x) {
  return Rcpp::Vector<RTYPE>(x);
}

// Guards the copy below: R vectors can be longer than the library's 32-bit
// index reaches, and a silently truncated size would make the copy overrun.
uword length32(R_xlen_t n) {
  if (static_cast<double>(n) > static_cast<double>(std::numeric_limits<uword>::max()))
    Rcpp::stop("an R vector of %.0f elements exceeds the matrix library's index range",
               static_cast<double>(n));
  return static_cast<uword>(n);
}

template <int RTYPE, class M>
M tomatrix(SEXP x) {
  Rcpp::Vector<RTYPE> v = coerced<RTYPE>(x);
  if (!Rf_isMatrix(v)) throw Rcpp::not_a_matrix();
  Rcpp::IntegerVector dim = v.attr("dim");
  M out(dim[0], dim[1]);
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

template <int RTYPE, class V>
V tocolumn(SEXP x) {
  Rcpp::Vector<RTYPE> v = coerced<RTYPE>(x);
  V out(length32(v.size()));
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// A deep duplicate, protected while it is converted.
Rcpp::RObject duplicate(SEXP x) { return Rcpp::RObject(Rf_duplicate(x)); }

}  // namespace

mat rtoA_(SEXP x) { return tomatrix<REALSXP, mat>(x); }
mat rtoAclone_(SEXP x) { return rtoA_(duplicate(x)); }
vec rtoa_(SEXP x) { return tocolumn<REALSXP, vec>(x); }
vec rtoaclone_(SEXP x) { return rtoa_(duplicate(x)); }
ivec rtoai_(SEXP x) { return tocolumn<INTSXP, ivec>(x); }
ivec rtoaiclone_(SEXP x) { return rtoai_(duplicate(x)); }
imat rtoAiclone_(SEXP x) { return tomatrix<INTSXP, imat>(duplicate(x)); }

double rtodouble_(SEXP x) {
  Rcpp::NumericVector v = coerced<REALSXP>(x);
  if (v.size() == 0) Rcpp::stop("cannot read a double from an object of length 0");
  return v[0];
}

std::string fmtnum_(double x) {
  if (ISNA(x)) return "NA";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}
