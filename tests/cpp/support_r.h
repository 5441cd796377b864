// R as the reference in the sampler-support tests: values are put into R's
// global environment and independent R code is evaluated against them.
#ifndef ZUK_TESTS_SUPPORT_R_H
#define ZUK_TESTS_SUPPORT_R_H

#include <string>
#include "zuk/common.h"

// Evaluates R code in the global environment.
inline SEXP reval(const std::string& code) {
  Rcpp::Function parse("parse"), eval("eval");
  return eval(parse(Rcpp::Named("text") = code), R_GlobalEnv);
}
inline double rnum(const std::string& code) { return Rcpp::as<double>(reval(code)); }
inline arma::vec rvec(const std::string& code) { return Rcpp::as<arma::vec>(reval(code)); }
inline arma::mat rmat(const std::string& code) { return Rcpp::as<arma::mat>(reval(code)); }

template <typename T>
void rset(const std::string& name, const T& value) {
  Rcpp::Environment::global_env().assign(name, Rcpp::wrap(value));
}

inline void rseed(int seed) { Rcpp::Function("set.seed")(seed); }

#endif
