#include "zuk/common.h"
// The state of the Gaussian regression with a log-linear error variance, and
// the blocks that it shares with the Student-t one: argument checks, the
// delta block on drawn mixture components and the beta block on rows scaled
// to unit variance.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

// ---- blocks both chains share ------------------------------------------------

void checkhetargs_(int n0, int m, const vec& y, const mat& X, const mat& W,
                   const vec& b0, const mat& B0, const vec& delta0,
                   const mat& D0) {
  checkcounts_(n0, m);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(W, "W");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkfinite_(delta0, "delta0");
  checkfinite_(D0, "D0");
  checkpd_(B0, "B0", "prior covariance");
  checkpd_(D0, "D0", "prior covariance");
  // the chain takes its sizes from b0 and delta0: a prior of another size
  // than the design would otherwise stop in the first iteration with a
  // message of the matrix library that names no argument
  checkcolumns_(X, "X");
  checknormalprior_(b0, B0, X.n_cols, "b0", "B0", "X");
  checknormalprior_(delta0, D0, W.n_cols, "delta0", "D0", "W");
  // a mismatch would be met only deep inside the first iteration, or, for W
  // with more rows than y, not at all
  if (X.n_rows != y.n_elem)
    Rcpp::stop("X must have one row per element of y (%d rows, %d elements)",
               static_cast<int>(X.n_rows), static_cast<int>(y.n_elem));
  if (W.n_rows != y.n_elem)
    Rcpp::stop("W must have one row per element of y (%d rows, %d elements)",
               static_cast<int>(W.n_rows), static_cast<int>(y.n_elem));
  // y_i = 0 with x_i = 0 leaves a zero residual whatever beta is, and the log
  // of its square, -Inf, cannot enter the log-variance block
  for (uword i = 0; i < y.n_elem; ++i) {
    if (y(i) == 0.0 && !any(X.row(i) != 0.0))
      Rcpp::stop("observation %d has y = 0 and a row of zeros in X: its "
                 "residual is zero for every beta, so its log squared residual "
                 "is -Inf and the log-variance model cannot use it",
                 static_cast<int>(i) + 1);
  }
}

void hetpriors_(const vec& b0, const mat& B0, const vec& delta0, const mat& D0,
                mat& B0inv, vec& B0invb0, mat& D0inv, vec& D0invd0) {
  B0inv = inv(B0);
  B0invb0 = B0inv * b0;
  D0inv = inv(D0);
  D0invd0 = D0inv * delta0;
}

bool exactfit_(const vec& y, const mat& X, const vec& beta) {
  return any(y - X * beta == 0.0);
}

void checklogsq_(const vec& ytil, const vec& e, long long g) {
  if (ytil.is_finite()) return;
  uword i = 0;
  while (std::isfinite(ytil(i))) ++i;
  const int obs = static_cast<int>(i) + 1;
  if (e(i) == 0.0)
    Rcpp::stop("the residual of observation %d is exactly zero at iteration "
               "%lld, so its log squared residual is -Inf, which the "
               "log-variance block cannot use",
               obs, g + 1);
  Rcpp::stop("the log squared residual of observation %d is not finite at "
             "iteration %lld (%s)",
             obs, g + 1, fmtnum_(ytil(i)).c_str());
}

vec deltagen_(vec& ytil, const mat& W, const mat& mix, mat& Wtil,
              const vec& D0invd0, const mat& D0inv, const vec& point, int flag,
              vec& deltamean, mat& deltaprec, double& lord) {
  // given its component, log e_i^2 = w_i'delta + m_i + s_i z_i: a unit-variance
  // regression once standardised
  ytil -= mix.col(0);
  ytil /= mix.col(1);
  Wtil = W;
  Wtil.each_col() /= mix.col(1);
  mat unused;
  return betareggen1_(Wtil.t() * ytil, Wtil.n_rows, Wtil.t() * Wtil,
                      Wtil.n_cols, 1.0, D0invd0, D0inv, point, flag, deltamean,
                      unused, deltaprec, lord);
}

vec betahetgen_(const vec& ys, const mat& Xs, const vec& B0invb0,
                const mat& B0inv, const vec& point, int flag, vec& betamean,
                mat& betaprec, double& lord) {
  mat unused;
  return betareggen1_(Xs.t() * ys, Xs.n_rows, Xs.t() * Xs, Xs.n_cols, 1.0,
                      B0invb0, B0inv, point, flag, betamean, unused, betaprec,
                      lord);
}

Rcpp::List hetout_(const mat& betam, const mat& deltam, double loglik,
                   double priorbeta, double priordelta, double postbeta,
                   double postdelta, double logmarg, double margnse) {
  Rcpp::List out;
  out["betam"] = betam;
  out["deltam"] = deltam;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["priordelta"] = priordelta;
  out["postbeta"] = postbeta;
  out["postdelta"] = postdelta;
  out["logmarg"] = logmarg;
  out["margnse"] = margnse;
  return out;
}

// ---- the Gaussian chain's state ------------------------------------------------

teskregghetnufixed::teskregghetnufixed(vec y_, mat X_, mat W_, mat mixtab_,
                                       vec D0invd0_, mat D0inv_, vec B0invb0_,
                                       mat B0inv_, int n0_, int m_)
    : y(std::move(y_)),
      X(std::move(X_)),
      W(std::move(W_)),
      mixtab(std::move(mixtab_)),
      D0invd0(std::move(D0invd0_)),
      D0inv(std::move(D0inv_)),
      B0invb0(std::move(B0invb0_)),
      B0inv(std::move(B0inv_)),
      n0(n0_),
      m(m_),
      n(static_cast<int>(y.n_elem)),
      k(static_cast<int>(B0inv.n_cols)),
      p(static_cast<int>(D0inv.n_cols)) {
  onesn = ones_(n);
  onesp = ones_(p);
  onesk = ones_(k);
  e = ytil = h = msel = ssel = lns2 = sigma = onesn;
  delta = deltamean = deltastar = onesp;
  betamean = beta = betastar = onesk;
  Wtil.zeros(n, p);
  deltaprec.zeros(p, p);
  Xtil.zeros(n, k);
  betaprec.zeros(k, k);
  mixidx = regspace<ivec>(0, 9);
  mixidxr = Rcpp::IntegerVector(mixidx.begin(), mixidx.end());
  mixw = mixtab.col(0);
  mixm = mixtab.col(1);
  mixs = mixtab.col(2);
  mixms = mixtab.cols(1, 2);
  mixp = ones_(10);
}

void teskregghetnufixed::musgenlmx_(mat& mix) {
  muvgenlmx_(ytil, h, mixms, mixw, mixm, mixs, mixidxr, mixp, mix);
}

void teskregghetnufixed::betastep_(const vec& deltanow) {
  lns2 = W * deltanow;
  sigma = exp(0.5 * lns2);
  ytil = y / sigma;
  Xtil = X;
  Xtil.each_col() /= sigma;
  beta = betahetgen_(ytil, Xtil, B0invb0, B0inv, betastar, flagbeta, betamean,
                     betaprec, pdfbeta);
}

void teskregghetnufixed::iterate_(const vec& betacur, const vec& deltacur,
                                  mat& mix, const vec& point, long long g) {
  e = y - X * betacur;
  ytil = log(e % e);
  checklogsq_(ytil, e, g);
  h = W * deltacur;
  musgenlmx_(mix);
  msel = mix.col(0);
  ssel = mix.col(1);
  delta = deltagen_(ytil, W, mix, Wtil, D0invd0, D0inv, point, flagdelta,
                    deltamean, deltaprec, pdfdelta);
  // delta sees the previous beta through the residuals, beta the new delta
  betastep_(delta);
}

void teskregghetnufixed::initialrun(vec& betacur, vec& deltacur, mat& mix,
                                    mat& betadraws, mat& deltadraws) {
  // A start that fits an observation exactly has no finite log squared
  // residual there; a first beta drawn given the starting delta has one, and
  // the chain is as valid from that start as from any other.
  if (exactfit_(y, X, betacur)) {
    betastep_(deltacur);
    betacur = beta;
  }
  const long long total = static_cast<long long>(n0) + 1000;
  for (long long g = 0; g < total; ++g) {
    checkinterrupt_();
    iterate_(betacur, deltacur, mix, deltastar, g);
    if (g >= n0) {
      col = static_cast<int>(g - n0);
      betadraws.col(col) = beta;
      deltadraws.col(col) = delta;
    }
    betacur = beta;
    deltacur = delta;
  }
}

void teskregghetnufixed::mainrun(vec& betacur, vec& deltacur, mat& mix,
                                 mat& betam, mat& deltam, vec deltapoint,
                                 rowvec& pdfdeltarow) {
  const long long before = static_cast<long long>(n0) + 1000;
  for (int g = 0; g < m; ++g) {
    checkinterrupt_();
    flagdelta = 1;
    iterate_(betacur, deltacur, mix, deltapoint, before + g);
    betam.col(g) = beta;
    deltam.col(g) = delta;
    pdfdeltarow(g) = pdfdelta;
    betacur = beta;
    deltacur = delta;
  }
}

void teskregghetnufixed::rr1(vec deltapoint, vec betapoint, double& postbeta,
                             vec& s2v) {
  s2v = exp(W * deltapoint);
  const vec s = sqrt(s2v);
  ytil = y / s;
  Xtil = X;
  Xtil.each_col() /= s;
  beta = betahetgen_(ytil, Xtil, B0invb0, B0inv, betapoint, 1, betamean,
                     betaprec, postbeta);
}
