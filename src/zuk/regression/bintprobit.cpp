// Binary regression with a Student-t link of fixed degrees of freedom, by
// data augmentation twice over: latent utilities given the coefficients, the
// link's scale-mixture weights given the utilities, then the coefficients;
// and the log marginal likelihood at the posterior mean.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

Rcpp::List bintprobitnufixed_(vec y, mat X, vec b0, mat B0, double nu, int n0,
                              int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  checkretained_(m);
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkdf_(vec{nu}, "nu");
  checkbinary_(y);
  checkregsizes_(y, X, b0, B0);

  const int n = y.n_elem;
  const int k = X.n_cols;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  vec beta = solve(X, y);

  // the conditional precision changes with the weights, so every retained
  // iteration keeps its own, half-vectorised, for the ordinate average
  mat betam(k, m, fill::zeros);
  mat bmeanm(k, m, fill::zeros);
  mat B1m(static_cast<uword>(k) * (k + 1) / 2, m, fill::zeros);

  vec bmean;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1;
  double lord = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    const vec z = zgenbintprobit_(y, n, X * beta, nu);
    // A t variate exceeds the largest double with probability about
    // exp(-709.8 nu): half the draws at nu = 1e-3, one in a thousand at 0.01,
    // none in practice from about 0.05 on. Such a utility comes back
    // infinite, its weighted value is NaN, and the coefficient solve would
    // fail without saying why. Which nu is too small depends on n and the
    // run length, so it cannot be refused up front without refusing runs
    // that succeed.
    if (!z.is_finite()) {
      const uvec bad = find_nonfinite(z);
      const int i = static_cast<int>(bad(0));
      Rcpp::stop("the latent utility of observation %d is infinite at "
                 "iteration %d: the t link with nu = %s has tails beyond the "
                 "largest double; use a larger nu",
                 i + 1, g + 1, fmtnum_(nu).c_str());
    }
    // given the weights the latent model is a Gaussian regression with unit
    // variance on reweighted rows
    const vec sqrtlam = lamreggen_(z, n, X, beta, 1.0, nu);
    beta = betareggen_(z % sqrtlam, n, X.each_col() % sqrtlam, k, 1.0, B0ib0,
                       B0inv, unread, 0, bmean, bcov, B1, lord);
    if (g >= n0) {
      const uword j = g - n0;
      betam.col(j) = beta;
      bmeanm.col(j) = bmean;
      B1m.col(j) = vech_(B1);
    }
  }

  const vec betastar = mean(betam, 1);
  rowvec lx(m, fill::zeros);
  for (int j = 0; j < m; ++j)
    lx(j) = pdfmvn1_(betastar, bmeanm.col(j), xpnd_(B1m.col(j)));
  rowvec w;
  const double postbeta = pdfavg_(lx, w);

  const double loglik = likbinregt_(std::move(y), std::move(X), betastar, nu);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double logmarg = (priorbeta + loglik) - postbeta;
  const double nse = margnse_(mat(w), 20);
  return binout_(betam, loglik, priorbeta, postbeta, logmarg, nse);
}
