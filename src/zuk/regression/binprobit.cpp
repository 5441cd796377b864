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
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkbinary_(y);

  const int n = y.n_elem;
  const int k = X.n_cols;
  // the latent variance is fixed at 1, so the conditional precision never
  // changes: the chain needs only X'X and, each iteration, X'z
  const mat XtX = X.t() * X;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  vec beta = solve(X, y);

  mat betam(k, m, fill::zeros);
  // the conditional mean each retained draw came from, for the ordinate
  mat bmeanm(k, m, fill::zeros);

  vec bmean, z;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1;
  double lord = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    // zgenbinprobit(y, n, X beta, 1) with X'z, in one pass on zuk's threads
    const vec Xtz = zxprobit_(y, X, beta, z);
    beta = betareggen1_(Xtz, n, XtX, k, 1.0, B0ib0, B0inv, unread, 0,
                        bmean, bcov, B1, lord);
    printblock_(g, printevery, "beta", beta);
    if (g >= n0) {
      betam.col(g - n0) = beta;
      bmeanm.col(g - n0) = bmean;
    }
  }

  // with no retained draw the column range is empty and the bounds check
  // ends the call before any ordinate is formed
  const vec betastar = mean(betam.cols(0, m - 1), 1);
  const mat P = B0inv + XtX;
  rowvec lx(m);
  for (int j = 0; j < m; ++j) lx(j) = pdfmvn1(betastar, bmeanm.col(j), P);
  rowvec w;
  const double postbeta = pdfavg_(lx, w);
  const double loglik = likbinprob_(std::move(y), std::move(X), betastar);
  const double priorbeta = pdfmvn1(betastar, b0, B0inv);
  const double logmarg = (priorbeta + loglik) - postbeta;
  const double nse = margnse_(mat(w), 20);
  return binout_(betam, loglik, priorbeta, postbeta, logmarg, nse);
}
