// Binary probit by data augmentation: latent utilities given the
// coefficients, then the coefficients given the utilities, and the log
// marginal likelihood at the posterior mean.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

Rcpp::List binprobit_(vec y, mat X, vec b0, mat B0, double printevery, int n0,
                      int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  checkretained_(m);
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkbinary_(y);
  checkregsizes_(y, X, b0, B0);
  checkthreads_();

  const int k = X.n_cols;
  // the latent variance is fixed at 1, so the conditional precision never
  // changes: it is factored once, and the chain needs only X'z each iteration
  const mat XtX = X.t() * X;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  const fixedbeta_ block(XtX, 1.0, B0ib0, B0inv);
  vec beta = solve(X, y);

  mat betam(k, m, fill::zeros);
  // the conditional mean each retained draw came from, for the ordinate
  mat bmeanm(k, m, fill::zeros);

  // each iteration: zgenbinprobit(y, n, X beta, 1) with X'z, in one pass on
  // zuk's threads, then the k normals of the coefficient draw
  probitpass_ latent(y, X, k);
  vec bmean, e;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    const vec Xtz = latent.next(beta, e, g == n0 + m - 1);
    beta = block.draw(Xtz, e, bmean);
    printblock_(g, printevery, "beta", beta);
    if (g >= n0) {
      betam.col(g - n0) = beta;
      bmeanm.col(g - n0) = bmean;
    }
  }

  const vec betastar = mean(betam, 1);
  rowvec lx(m);
  for (int j = 0; j < m; ++j) lx(j) = block.lpdf(betastar, bmeanm.col(j));
  rowvec w;
  const double postbeta = pdfavg_(lx, w);
  const double loglik = likbinprob_(std::move(y), std::move(X), betastar);
  const double priorbeta = pdfmvn1(betastar, b0, B0inv);
  const double logmarg = (priorbeta + loglik) - postbeta;
  const double nse = margnse_(mat(w), 20);
  return binout_(betam, loglik, priorbeta, postbeta, logmarg, nse);
}
