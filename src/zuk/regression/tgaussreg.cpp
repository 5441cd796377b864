// Gaussian linear regression with an independent Student-t prior on each
// coefficient, sampled as a normal scale mixture: a three-block Gibbs chain
// (prior precisions tau, coefficients, variance) and the log marginal
// likelihood from a Rao-Blackwellised variance ordinate and a reduced run for
// the coefficient ordinate.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

vec taugen_(vec beta, int k, vec b0, vec r, vec nub) {
  (void)k;
  const vec e = beta - b0;
  const vec rate = (e % e % r + nub) / 2.0;
  const vec G = rndg_(vec((nub + 1.0) / 2.0));
  return G / rate;
}

// The chain samples beta_j under a t prior whose squared scale is 1/r_j; the
// ordinate must use that same prior, or a non-diagonal B0 (whose (B0)_jj
// exceeds 1/r_j) gives the marginal likelihood of neither prior.
double pdftprior_(vec beta, vec b0, vec r, vec nub) {
  return accu(pdft1vvvv_(std::move(beta), std::move(b0), 1.0 / r,
                         std::move(nub)));
}

vec tpriorprec_(const mat& B0inv) {
  const vec r = B0inv.diag();
  if (!all(r > 0.0))
    Rcpp::stop("B0 must be positive definite: the diagonal of inv(B0) must be "
               "positive");
  return r;
}

Rcpp::List tgaussreg_(vec y, mat X, vec nub, vec b0, mat B0, double s2mean,
                      double s2sd, double printevery, int n0, int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  // every ordinate run is m draws long
  checkretained_(m);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkdf_(nub, "nub");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkregsizes_(y, X, b0, B0);
  checklength_(nub, X.n_cols, "nub", "one per column of X");
  checkvarprior_(s2mean, s2sd);

  const int n = y.n_elem;
  const int k = X.n_cols;
  // the design never changes, so the chain needs only its cross-products
  const vec Xty = X.t() * y;
  const mat XtX = X.t() * X;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  const vec r = tpriorprec_(B0inv);
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);

  mat betam(k, m, fill::zeros);
  mat s2m(1, m, fill::zeros);
  // the full-conditional parameters of every retained s2 draw, for the
  // Rao-Blackwellised variance ordinate
  rowvec nu1m(m, fill::zeros), d1m(m, fill::zeros);
  rowvec lbeta(m, fill::zeros);
  mat W(2, m, fill::zeros);

  vec bmean;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1;
  double lord = 0.0, nu1 = 0.0, d1 = 0.0;

  // start from the normal prior N(b0, B0) with the variance at its prior mean
  vec beta = betareggen1_(Xty, n, XtX, k, s2mean, B0ib0, B0inv, unread, 0,
                          bmean, bcov, B1, lord);
  double s2 = s2reggen_(y - X * beta, n, nu0, d0, nu1, d1);
  // given tau the prior precision is diagonal; only the diagonal changes
  mat D = eye_(k);

  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    D.diag() = r % taugen_(beta, k, b0, r, nub);
    beta = betareggen1_(Xty, n, XtX, k, s2, D * b0, D, unread, 0, bmean, bcov,
                        B1, lord);
    s2 = s2reggen_(y - X * beta, n, nu0, d0, nu1, d1);
    printblock_(g, printevery, "beta", beta, "s2", s2);
    if (g >= n0) keepscale_(g - n0, beta, s2, nu1, d1, betam, s2m, nu1m, d1m);
  }

  const double s2star = as_scalar(mean(s2m, 1));
  const vec betastar = mean(betam, 1);

  rowvec w;
  const double posts2 = pdfavg_(pdfig1r_(s2star, 0.5 * nu1m, 0.5 * d1m), w);
  W.row(0) = w;

  // reduced run at s2*: the coefficient ordinate averages over tau alone
  for (int j = 0; j < m; ++j) {
    checkinterrupt_();
    D.diag() = r % taugen_(beta, k, b0, r, nub);
    beta = betareggen1_(Xty, n, XtX, k, s2star, D * b0, D, betastar, 1, bmean,
                        bcov, B1, lord);
    lbeta(j) = lord;
  }
  const double postbeta = pdfavg_(lbeta, w);
  W.row(1) = w;

  const double loglik = likreg_(std::move(y), std::move(X), betastar, s2star);
  const double priorbeta = pdftprior_(betastar, b0, r, nub);
  const double priors2 = pdfig1_(s2star, nu0 / 2.0, d0 / 2.0);
  const double logmarg = ((priors2 + priorbeta) + loglik) - (posts2 + postbeta);
  const double nse = margnse_(W, 20);

  Rcpp::List out;
  out["betam"] = betam;
  out["s2m"] = s2m;
  out["loglik"] = loglik;
  addordinates_(out, priorbeta, priors2, postbeta, posts2, logmarg, nse);
  return out;
}
