#include "zuk/common.h"
// Regression with Student-t errors of fixed degrees of freedom and a
// log-linear squared scale: a chain over mixture components, delta, beta and
// the scale-mixture weights, then two continuation runs for the ordinates of
// delta and of beta.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <cmath>

using namespace arma;

Rcpp::List regthetnufixed_(vec y, mat X, mat W, vec b0, mat B0, vec delta0,
                           mat D0, double nu, int n0, int m) {
  const rngchain_ rng;
  checkhetargs_(n0, m, y, X, W, b0, B0, delta0, D0);
  checkdf_(vec{nu}, "nu");
  checkretained_(m, true, 0.75);

  const int n = y.n_elem;
  const int k = X.n_cols;
  const int p = W.n_cols;
  mat B0inv, D0inv;
  vec B0invb0, D0invd0;
  hetpriors_(b0, B0, delta0, D0, B0inv, B0invb0, D0inv, D0invd0);
  mat betam(k, m, fill::zeros), deltam(p, m, fill::zeros);
  // the table split once into the pieces of the component draw
  const mat mixtab = makemixts_();
  const mat mixms = mixtab.cols(1, 2);
  const vec mixw = mixtab.col(0), mixm = mixtab.col(1), mixs = mixtab.col(2);
  const ivec labels = regspace<ivec>(0, 9);
  const Rcpp::IntegerVector mixidxr(labels.begin(), labels.end());
  const vec mixp = ones_(10);

  vec beta = b0, delta = delta0, sqrtlam = ones_(n);
  vec e(n, fill::zeros), ytil(n, fill::zeros), h(n, fill::zeros);
  vec lns2(n, fill::zeros), sigma(n, fill::zeros), wgt(n, fill::zeros);
  mat mix(n, 2, fill::zeros), Wtil(n, p, fill::zeros), Xtil(n, k, fill::zeros);
  vec deltamean(p, fill::zeros), betamean(k, fill::zeros);
  mat deltaprec(p, p, fill::zeros), betaprec(k, k, fill::zeros);
  vec deltanew, betanew, sqrtlamnew, deltapoint, betapoint;
  double pdfdelta = 0.0, pdfbeta = 0.0;

  // beta given delta and the weights, on rows scaled by sqrt(lambda)/sigma
  auto betastep = [&](const vec& deltanow) {
    lns2 = W * deltanow;
    sigma = exp(0.5 * lns2);
    wgt = sqrtlam / sigma;
    ytil = y % wgt;
    Xtil = X;
    Xtil.each_col() %= wgt;
    betanew = betahetgen_(ytil, Xtil, B0invb0, B0inv, betapoint, 0, betamean,
                          betaprec, pdfbeta);
  };
  // One iteration: components, delta, beta, then the weights given y_i/sigma_i
  // and x_i/sigma_i. With flag 1 the delta block writes its log density at
  // deltapoint.
  long long g = 0;
  auto iterate = [&](int flag) {
    e = y - X * beta;
    ytil = log(e % e) + 2.0 * log(sqrtlam);
    checklogsq_(ytil, e, g++);
    h = W * delta;
    muvgenlmx_(ytil, h, mixms, mixw, mixm, mixs, mixidxr, mixp, mix);
    deltanew = deltagen_(ytil, W, mix, Wtil, D0invd0, D0inv, deltapoint, flag,
                         deltamean, deltaprec, pdfdelta);
    betastep(deltanew);
    ytil /= sqrtlam;
    Xtil.each_col() /= sqrtlam;
    sqrtlamnew = lamreggen_(ytil, n, Xtil, betanew, 1.0, nu);
  };
  auto advance = [&]() {
    beta = betanew;
    delta = deltanew;
    sqrtlam = sqrtlamnew;
  };

  // A start that fits an observation exactly has no finite log squared
  // residual there; a first beta drawn given the starting delta and unit
  // weights has one, and the chain is as valid from that start.
  if (exactfit_(y, X, beta)) {
    betastep(delta);
    beta = betanew;
  }
  for (int t = 0; t < n0 + m; ++t) {
    checkinterrupt_();
    iterate(0);
    if (t >= n0) {
      betam.col(t - n0) = betanew;
      deltam.col(t - n0) = deltanew;
    }
    advance();
  }
  betapoint = mean(betam, 1);
  deltapoint = mean(deltam, 1);
  const int m75 = static_cast<int>(std::lround(0.75 * m));

  rowvec pdfdeltarow(m75, fill::zeros), pdfbetarow(m75, fill::zeros), w;
  mat wmat(2, m75, fill::zeros);
  for (int t = 0; t < m75; ++t) {
    checkinterrupt_();
    iterate(1);
    pdfdeltarow(t) = pdfdelta;
    advance();
  }
  const double postdelta = pdfavg_(pdfdeltarow, w);
  wmat.row(0) = w;

  // delta held at its point: the scaled rows y_i/sigma_i and x_i/sigma_i are
  // fixed, and only the weights change
  const vec s2point = exp(W * deltapoint);
  const vec sigpoint = sqrt(s2point);
  const vec ys = y / sigpoint;
  mat Xs = X;
  Xs.each_col() /= sigpoint;
  for (int t = 0; t < m75; ++t) {
    checkinterrupt_();
    ytil = ys % sqrtlam;
    Xtil = Xs;
    Xtil.each_col() %= sqrtlam;
    beta = betahetgen_(ytil, Xtil, B0invb0, B0inv, betapoint, 1, betamean,
                       betaprec, pdfbeta);
    sqrtlam = lamreggen_(ys, n, Xs, beta, 1.0, nu);
    pdfbetarow(t) = pdfbeta;
  }
  const double postbeta = pdfavg_(pdfbetarow, w);
  wmat.row(1) = w;

  const double loglik = likregtv_(std::move(y), std::move(X), betapoint,
                                  s2point, nu);
  const double priordelta = pdfmvn1_(deltapoint, delta0, D0inv);
  const double priorbeta = pdfmvn1_(betapoint, b0, B0inv);
  const double logmarg =
      (loglik + priordelta + priorbeta) - (postdelta + postbeta);
  const double margnse = margnse_(std::move(wmat), 20);
  return hetout_(betam, deltam, loglik, priorbeta, priordelta, postbeta,
                 postdelta, logmarg, margnse);
}
