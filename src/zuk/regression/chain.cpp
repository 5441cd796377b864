// What every chain of this role shares around its blocks: the progress block
// and the checks of arguments that would otherwise run a chain on nonsense.
#include "zuk/regression/regression.h"
#include <climits>
#include <cmath>
#include <iostream>

using namespace arma;

bool printnow_(int g, double printevery) {
  const double t = (g + 1.0) / printevery;
  // std::round takes halves away from zero; NaN (printevery 0) never compares equal
  return t - std::round(t) == 0.0;
}

// The lines go straight to the process's standard output, one flush per
// line, so that a long chain shows its progress as it goes.
void printg_(int g) { std::cout << "this is g" << g + 1 << std::endl; }

void printitem_(const std::string& name, const vec& x) {
  std::cout << "this is " << name << std::endl;
  // the library's print ends the row with a newline; endl leaves an empty line
  std::cout << x.t() << std::endl;
}

void printitem_(const std::string& name, double x) {
  std::cout << "this is " << name << std::endl;
  std::cout << x << std::endl;
}

void printend_() { std::cout << "****************" << std::endl; }

void printblock_(int g, double printevery, const std::string& bname,
                 const vec& beta) {
  if (!printnow_(g, printevery)) return;
  printg_(g);
  printitem_(bname, beta);
  printend_();
}

void printblock_(int g, double printevery, const std::string& bname,
                 const vec& beta, const std::string& name, double x) {
  if (!printnow_(g, printevery)) return;
  printg_(g);
  printitem_(bname, beta);
  printitem_(name, x);
  printend_();
}

void keepscale_(uword j, const vec& beta, double s2, double nu1, double d1,
                mat& betam, mat& s2m, rowvec& nu1m, rowvec& d1m) {
  betam.col(j) = beta;
  s2m(0, j) = s2;
  nu1m(j) = nu1;
  d1m(j) = d1;
}

void addordinates_(Rcpp::List& out, double priorbeta, double priors2,
                   double postbeta, double posts2, double logmarg, double nse) {
  out["priorbeta"] = priorbeta;
  out["priors2"] = priors2;
  out["postbeta"] = postbeta;
  out["posts2"] = posts2;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
}

Rcpp::List binout_(const mat& betam, double loglik, double priorbeta,
                   double postbeta, double logmarg, double nse) {
  Rcpp::List out;
  out["betam"] = betam;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["postbeta"] = postbeta;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
  return out;
}

void checkcounts_(int n0, int m) {
  // a negative n0 would leave stored columns of zeros that pass for draws; a
  // negative m would ask for about 2^32 columns
  if (n0 < 0) Rcpp::stop("n0 must not be negative (got %d)", n0);
  if (m < 0) Rcpp::stop("m must not be negative (got %d)", m);
  if (static_cast<long long>(n0) + m > INT_MAX)
    Rcpp::stop("n0 + m must not exceed %d iterations", INT_MAX);
}

void checkfinite_(const mat& A, const std::string& name) {
  // a missing value would run the chain on NaN until some factorisation
  // happens to notice, or not at all
  if (!A.is_finite())
    Rcpp::stop("%s must not contain missing, NaN or infinite values", name);
}

void checkvarprior_(double mean, double sd) {
  // the inverse-gamma prior needs a positive finite mean and a positive finite
  // spread; otherwise the chain can draw negative variances and the marginal
  // likelihood becomes NaN or infinite
  if (!(mean > 0.0) || !std::isfinite(mean))
    Rcpp::stop("s2mean must be positive and finite (got %g)", mean);
  if (!(sd > 0.0) || !std::isfinite(sd))
    Rcpp::stop("s2sd must be positive and finite (got %g)", sd);
}

void checkbinary_(const vec& y) {
  // any other value makes the truncation bounds of the latent draw
  // meaningless and the chain NaN
  if (any((y != 0.0) % (y != 1.0)))
    Rcpp::stop("y must hold only the outcomes 0 and 1");
}
