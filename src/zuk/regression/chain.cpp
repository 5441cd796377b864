// What the Gaussian-type chains of this role share: draw storage, result
// tails and the start values of the Student-t chains.
#include "zuk/common.h"
#include "zuk/regression/regression.h"

using namespace arma;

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


void checkregsizes_(const vec& y, const mat& X, const vec& b0, const mat& B0) {
  // caught here, before any work, a mismatch names its argument; otherwise
  // the matrix library stops at the first product that meets it, or (a
  // wrong m aside) only after the whole chain
  checkcolumns_(X, "X");
  checkshape_(X, y.n_elem, X.n_cols, "X", "one row per element of y");
  checknormalprior_(b0, B0, X.n_cols, "b0", "B0", "X");
}

void tregstart_(const vec& y, const mat& X, const vec& b0, double s2mean,
                bool priorstart, vec& beta, double& tau2) {
  if (priorstart) {
    beta = b0;
    tau2 = s2mean;
    return;
  }
  const int n = y.n_elem;
  const int k = X.n_cols;
  beta = solve(X, y);
  const vec e = y - X * beta;
  // without residual degrees of freedom the start scale is infinite or
  // negative and every later draw NaN
  if (n <= k)
    Rcpp::stop("a least-squares start needs more observations than "
               "regressors (n = %d, k = %d); use priorstart = TRUE", n, k);
  tau2 = dot(e, e) / (n - k);
}
