// Linear regression with Student-t errors of fixed degrees of freedom and an
// independent Student-t prior on each coefficient, both as normal scale
// mixtures: a four-block Gibbs chain (error weights, prior precisions,
// coefficients, scale) and the log marginal likelihood from a
// Rao-Blackwellised scale ordinate and a reduced run for the coefficient
// ordinate.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"
#include <cmath>

using namespace arma;


Rcpp::List ttregnufixed_(vec y, mat X, vec nub, vec b0, mat B0, double s2mean,
                         double s2sd, double nu, bool priorstart,
                         double printevery, int n0, int m) {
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
  checkdf_(vec{nu}, "nu");
  checktvar_(nu);

  const int n = y.n_elem;
  const int k = X.n_cols;
  const mat B0inv = inv(B0);
  const vec r = tpriorprec_(B0inv);
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);

  mat betam(k, m, fill::zeros);
  mat tau2m(1, m, fill::zeros);
  mat s2m(1, m, fill::zeros);
  // the full-conditional parameters of every retained tau2 draw, for the
  // Rao-Blackwellised scale ordinate
  rowvec nu1m(m, fill::zeros), d1m(m, fill::zeros);
  rowvec lbeta(m, fill::zeros);
  mat W(2, m, fill::zeros);

  vec beta;
  double tau2 = 0.0;
  tregstart_(y, X, b0, s2mean, priorstart, beta, tau2);

  // reweighting the rows by sqrt(lambda) and fixing the diagonal prior
  // precision r_j tau_j makes every coefficient and scale draw a Gaussian one
  mat D = eye_(k);
  vec bmean, ys;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1, Xs;
  double lord = 0.0, nu1 = 0.0, d1 = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    const vec sqrtlam = lamreggen_(y, n, X, beta, tau2, nu);
    ys = y % sqrtlam;
    Xs = X.each_col() % sqrtlam;
    D.diag() = r % taugen_(beta, k, b0, r, nub);
    beta = betareggen_(ys, n, Xs, k, tau2, D * b0, D, unread, 0, bmean, bcov,
                       B1, lord);
    tau2 = s2reggen_(ys - Xs * beta, n, nu0, d0, nu1, d1);
    printblock_(g, printevery, "beta", beta, "tau2", tau2);
    if (g >= n0) {
      const uword j = g - n0;
      keepscale_(j, beta, tau2, nu1, d1, betam, tau2m, nu1m, d1m);
      s2m(0, j) = tau2 * nu / (nu - 2.0);
    }
  }

  const double tau2star = as_scalar(mean(tau2m, 1));
  const vec betastar = mean(betam, 1);

  rowvec w;
  const double posts2 = pdfavg_(pdfig1r_(tau2star, 0.5 * nu1m, 0.5 * d1m), w);
  W.row(0) = w;

  // reduced run at tau2*: the coefficient ordinate averages over the error
  // weights and the prior precisions
  for (int j = 0; j < m; ++j) {
    checkinterrupt_();
    const vec sqrtlam = lamreggen_(y, n, X, beta, tau2star, nu);
    ys = y % sqrtlam;
    Xs = X.each_col() % sqrtlam;
    D.diag() = r % taugen_(beta, k, b0, r, nub);
    beta = betareggen_(ys, n, Xs, k, tau2star, D * b0, D, betastar, 1, bmean,
                       bcov, B1, lord);
    lbeta(j) = lord;
  }
  const double postbeta = pdfavg_(lbeta, w);
  W.row(1) = w;

  const double loglik = likregt_(std::move(y), std::move(X), betastar,
                                 tau2star, nu);
  const double priorbeta = pdftprior_(betastar, b0, r, nub);
  const double priors2 = pdfig1_(tau2star, nu0 / 2.0, d0 / 2.0);
  const double logmarg = priors2 + (loglik + priorbeta) - (posts2 + postbeta);
  const double nse = margnse_(W, 20);

  Rcpp::List out;
  out["betam"] = betam;
  out["tau2m"] = tau2m;
  out["s2m"] = s2m;
  out["loglik"] = loglik;
  out["nub"] = nub;
  addordinates_(out, priorbeta, priors2, postbeta, posts2, logmarg, nse);
  return out;
}
