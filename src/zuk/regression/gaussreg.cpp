// Gaussian linear regression: a two-block Gibbs chain (beta given s2, then s2
// given beta) and the log marginal likelihood by the posterior-ordinate
// identity at the posterior means.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

Rcpp::List gaussreg_(vec y, mat X, vec b0, mat B0, double s2mean, double s2sd,
                     double printevery, int n0, int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  checkretained_(m);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkregsizes_(y, X, b0, B0);
  checkvarprior_(s2mean, s2sd);

  const int n = y.n_elem;
  const int k = X.n_cols;
  // the design never changes, so the chain needs only its cross-products
  const vec Xty = X.t() * y;
  const mat XtX = X.t() * X;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);
  // the residual sum of squares of a draw follows from the cross-products,
  // from a reference at the conditional mean given the prior mean of s2
  const vec bref = solve(B0inv + XtX / s2mean, B0ib0 + Xty / s2mean,
                         solve_opts::likely_sympd);
  const rescross_ rss(y, X, XtX, bref);
  mat ee;

  mat betam(k, m, fill::zeros);
  mat s2m(1, m, fill::zeros);
  // the full-conditional parameters of every retained s2 draw, for the
  // Rao-Blackwellised variance ordinate
  rowvec nu1m(m, fill::zeros), d1m(m, fill::zeros);

  double s2 = s2mean;
  vec beta, bmean;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1;
  double lord = 0.0, nu1 = 0.0, d1 = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    beta = betareggen1_(Xty, n, XtX, k, s2, B0ib0, B0inv, unread, 0, bmean,
                        bcov, B1, lord);
    if (rss.at(beta, ee)) {
      // s2reggen_ on the residual sum of squares
      nu1 = double(n) + nu0;
      d1 = ee(0, 0) + d0;
      s2 = (d1 / 2.0) / rndg_(nu1 / 2.0);
    } else {
      s2 = s2reggen_(y - X * beta, n, nu0, d0, nu1, d1);
    }
    printblock_(g, printevery, "beta", beta, "s2", s2);
    if (g >= n0) keepscale_(g - n0, beta, s2, nu1, d1, betam, s2m, nu1m, d1m);
  }

  const vec betastar = mean(betam, 1);
  const double s2star = as_scalar(mean(s2m, 1));

  rowvec w;
  const double posts2 = pdfavg_(pdfig1r_(s2star, 0.5 * nu1m, 0.5 * d1m), w);
  // exact, so it adds no series to the standard error; its draw is discarded
  // but still takes k normals from R's stream
  double postbeta = 0.0;
  betareggen1_(Xty, n, XtX, k, s2star, B0ib0, B0inv, betastar, 1, bmean, bcov,
               B1, postbeta);
  const double loglik = likreg_(std::move(y), std::move(X), betastar, s2star);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double priors2 = pdfig1_(s2star, nu0 / 2.0, d0 / 2.0);
  const double logmarg = priors2 + priorbeta + loglik - (posts2 + postbeta);
  const double nse = margnse_(mat(w), 20);

  Rcpp::List out;
  out["betam"] = betam;
  out["s2m"] = s2m;
  out["loglik"] = loglik;
  addordinates_(out, priorbeta, priors2, postbeta, posts2, logmarg, nse);
  return out;
}
