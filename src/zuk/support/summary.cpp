// Posterior summary tables and coda objects for reporting a block of draws.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

// A function of an attached package, looked up by its search-path name; the
// call itself is evaluated in R's global environment.
static Rcpp::Function packagefun(const char* package, const char* name) {
  Rcpp::Environment env(package);
  return Rcpp::Function(env.get(name));
}

vec ineff_(mat M) {
  mat g = double(M.n_rows) * ones_(int(M.n_cols), 1);
  Rcpp::NumericMatrix Mr = Rcpp::wrap(M);
  Rcpp::Function effectiveSize = packagefun("package:coda", "effectiveSize");
  vec ess = Rcpp::as<vec>(effectiveSize(Mr));
  return g / ess;
}

Rcpp::NumericMatrix mcmc_(mat M) {
  Rcpp::NumericMatrix T = Rcpp::wrap(mat(M.t()));
  Rcpp::Function mcmc = packagefun("package:coda", "mcmc");
  SEXP res = mcmc(T, Rcpp::Named("start") = 1,
                  Rcpp::Named("end") = int(M.n_cols), Rcpp::Named("thin") = 1);
  return Rcpp::NumericMatrix(res);
}

// Mean, sd (divisor G - 1), median, 2.5% and 97.5% quantiles of each column.
static mat fivestats(const mat& T) {
  vec probs = rbind_(rbind_(0.5, 0.025), 0.975);
  mat Q = quantilem_(T, probs);
  return join_rows(join_rows(mean(T, 0).t(), stddev(T, 0, 0).t()), Q);
}

mat summary_(mat M) {
  mat T = M.t();
  mat S = fivestats(T);
  return join_rows(S, ineff_(T));
}

mat summaryout_(mat M) {
  return fivestats(M).t();
}

// The checks R itself makes when dimnames are set, raised before the
// attribute is touched so that a mismatch is an ordinary C++ exception.
static Rcpp::NumericMatrix named(const mat& S, SEXP rownames,
                                 Rcpp::CharacterVector colnames) {
  if (!Rf_isNull(rownames) && uword(Rf_xlength(rownames)) != S.n_rows)
    Rcpp::stop("length of 'dimnames' [1] not equal to array extent");
  if (uword(colnames.size()) != S.n_cols)
    Rcpp::stop("length of 'dimnames' [2] not equal to array extent");
  Rcpp::NumericMatrix R = Rcpp::wrap(S);
  R.attr("dimnames") = Rcpp::List::create(rownames, colnames);
  return R;
}

Rcpp::NumericMatrix nummatwithcolnames_(mat S) {
  return named(S, R_NilValue,
               Rcpp::CharacterVector::create("postmean", "postsd", "postmedian",
                                             "lower", "upper", "ineff"));
}

Rcpp::NumericMatrix nummatwithcolnames_(mat S, Rcpp::CharacterVector names) {
  return named(S, R_NilValue, names);
}

Rcpp::NumericMatrix nummatwithcolnames0_(mat S) {
  return named(S, R_NilValue,
               Rcpp::CharacterVector::create("priormean", "priorsd"));
}

Rcpp::NumericMatrix nummatwithcolnamesout_(mat S) {
  Rcpp::CharacterVector rows =
      Rcpp::CharacterVector::create("mean", "sd", "median", "q.025", "q.975");
  return named(S, rows,
               Rcpp::CharacterVector::create("atetrue", "atebayes",
                                             "coverbayes", "marg", "ateIK",
                                             "coverIK"));
}
