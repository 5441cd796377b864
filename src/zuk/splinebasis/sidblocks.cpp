#include "zuk/common.h"
// The conditional blocks of the single-index sampler: the coefficients on the
// design of the current index, the two smoothness parameters, the index
// coefficients from the model linearised around the current index, and the
// log-variance coefficients through the normal mixture for log eps^2. The
// Gaussian blocks weight rows by 1/sigma_i and take a unit error variance.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/logvariance/logvariance.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include <cmath>

using namespace arma;

vec betasingleindgen_(vec y, const teskreg& dat, vec lambda, vec wt, int flag,
                      vec betastar, double& lord, vec& bmean, mat&, mat& B1) {
  const mat B0inv = makeB0inv_(dat.A0inv, std::move(lambda), dat.kf,
                               int(dat.A0inv.n_rows), 2);
  const vec B0ib0 = B0inv * dat.beta0r;
  y %= wt;
  const mat M = dat.Bw.each_col() % wt;
  return betahetgen_(y, M, B0ib0, B0inv, betastar, flag, bmean, B1, lord);
}

vec lamOUgen_(vec theta, const teskreg& dat, vec lamstv0, vec lamstd0, vec c,
              vec& nu1, vec& d1, vec& lambda) {
  // the linear block b and the spline block gamma
  return lamstgen_(std::move(theta), dat.beta0rls, dat.L0pls, dat.kf,
                   std::move(lamstv0), std::move(lamstd0), 2, std::move(c),
                   nu1, d1, lambda);
}

vec atilsingleindgen_(vec y, mat X, const teskreg& dat, vec theta, int p,
                      vec atil, vec wt, vec Atil0invatil0, mat Atil0inv,
                      int flag, vec atilstar, vec& bmean, mat&, mat& B1,
                      double& lord) {
  mat Ztil;
  vec ytil;
  sidlinearise_(y, X, dat, theta, uword(p), atil, Ztil, ytil);
  ytil %= wt;
  Ztil.each_col() %= wt;
  return betahetgen_(ytil, Ztil, Atil0invatil0, Atil0inv, atilstar, flag,
                     bmean, B1, lord);
}

vec deltasingleindgen_(vec y, const mat& Bw, vec theta, mat W, vec delta,
                       mat mixtab, vec D0invd0, mat D0inv, int flag,
                       vec deltastar, vec& bmean, mat&, mat& B1,
                       double& lord) {
  const vec e = y - Bw * theta;
  vec ystar = log(e % e);
  // a residual of exactly zero has no log square; the mixture would turn it
  // into NaN probabilities
  if (!ystar.is_finite()) {
    uword i = 0;
    while (std::isfinite(ystar(i))) ++i;
    if (e(i) == 0.0)
      Rcpp::stop("the residual of observation %d is exactly zero, so its log "
                 "squared residual is -Inf, which the log-variance block "
                 "cannot use", int(i) + 1);
    Rcpp::stop("the log squared residual of observation %d is not finite (%s)",
               int(i) + 1, fmtnum_(ystar(i)));
  }
  const vec h = W * delta;
  const mat S = muvgenlmx_(ystar, h, std::move(mixtab));
  mat Wtil;
  return deltagen_(ystar, W, S, Wtil, D0invd0, D0inv, deltastar, flag, bmean,
                   B1, lord);
}
