#include "zuk/common.h"
// Gaussian regression with a log-linear error variance: the chain runs in its
// state object, and the log marginal likelihood comes from the
// posterior-ordinate identity with the exact Gaussian likelihood, an averaged
// delta ordinate and an exact beta ordinate given delta.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

#include <iostream>

using namespace arma;

Rcpp::List regghetnufixed_(vec y, mat X, mat W, vec b0, mat B0, vec delta0,
                           mat D0, int n0, int m) {
  const rngchain_ rng;
  checkhetargs_(n0, m, y, X, W, b0, B0, delta0, D0);
  checkretained_(m);

  mat B0inv, D0inv;
  vec B0invb0, D0invd0;
  hetpriors_(b0, B0, delta0, D0, B0inv, B0invb0, D0inv, D0invd0);
  const int n = y.n_elem;
  const int k = b0.n_elem;
  const int p = delta0.n_elem;

  vec betacur = b0, deltacur = delta0;
  mat betam(k, m, fill::zeros), deltam(p, m, fill::zeros);
  mat mix(n, 2, fill::zeros);
  mat betadraws(k, 1000, fill::zeros), deltadraws(p, 1000, fill::zeros);
  // the data move into the state, which keeps the only copy
  teskregghetnufixed st(std::move(y), std::move(X), std::move(W), makemixts_(),
                        D0invd0, D0inv, B0invb0, B0inv, n0, m);

  std::cout << "starting initial run ..." << std::endl;
  st.initialrun(betacur, deltacur, mix, betadraws, deltadraws);
  const vec betapoint = mean(betadraws, 1);
  const vec deltapoint = mean(deltadraws, 1);
  rowvec pdfdeltarow(m, fill::zeros);
  mat pdfmat(1, m, fill::zeros);

  std::cout << "starting main run ..." << std::endl;
  st.mainrun(betacur, deltacur, mix, betam, deltam, deltapoint, pdfdeltarow);
  std::cout << "finished main run ..." << std::endl;

  rowvec wrow;
  const double postdelta = pdfavg_(pdfdeltarow, wrow);
  pdfmat.row(0) = wrow;

  std::cout << "finishing computations ..." << std::endl;
  // exact, so it adds no series to the standard error; its draw is discarded
  // but still takes k normals from R's stream
  double postbeta = 0.0;
  vec s2v;
  st.rr1(deltapoint, betapoint, postbeta, s2v);
  const double loglik = likregv_(st.y, st.X, betapoint, s2v);
  const double priordelta = pdfmvn1_(deltapoint, delta0, D0inv);
  const double priorbeta = pdfmvn1_(betapoint, b0, B0inv);
  const double logmarg =
      ((loglik + priordelta) + priorbeta) - (postdelta + postbeta);
  const double margnse = margnse_(std::move(pdfmat), 20);
  std::cout << "done" << std::endl;

  return hetout_(betam, deltam, loglik, priorbeta, priordelta, postbeta,
                 postdelta, logmarg, margnse);
}
