#include "zuk/common.h"
// The single-index regression with a log-linear error variance: a Gibbs chain
// of coefficients, smoothness parameters, index coefficients (drawn from the
// model linearised around the current index) and log-variance coefficients,
// then the log marginal likelihood by the posterior-ordinate identity with one
// reduced run and one exact step. The index draw is taken without a
// correction for the linearisation, so the chain and its ordinate are
// approximate.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <iostream>

using namespace arma;

namespace {

// What the chain cannot run on, refused before it starts.
void sidsamplerchecks(const vec& y, const mat& V0, const vec& x1, const mat& X,
                      const mat& W, const ivec& K, const vec& mu0,
                      const vec& atil0, const mat& Atil0, const vec& delta0,
                      const mat& D0, const vec& lamstmean0,
                      const vec& lamstsd0, const vec& c, const vec& atil,
                      const vec& delta, int n0, int m) {
  checkcounts_(n0, m);
  checkretained_(m);
  sidchecks_(y, V0, x1, X, K);
  const uword n = y.n_elem, p = V0.n_cols, q = X.n_cols;
  const struct { const mat& a; const char* name; } fin[] = {
      {W, "W"}, {mu0, "mu0"}, {atil0, "atil0"}, {Atil0, "Atil0"},
      {delta0, "delta0"}, {D0, "D0"}, {lamstmean0, "lamstmean0"},
      {lamstsd0, "lamstsd0"}, {c, "c"}, {atil, "atil"}, {delta, "delta"}};
  for (const auto& a : fin) checkfinite_(a.a, a.name);
  if (W.n_cols == 0) Rcpp::stop("W must have at least one column");
  if (W.n_rows != n)
    Rcpp::stop("W must have one row per element of y (%d rows, %d elements)",
               int(W.n_rows), int(n));
  const uword d = W.n_cols;
  const struct { uword len, want; const char* name; const char* what; } len[] = {
      {mu0.n_elem, p + 2, "mu0", "one per column of V0, then two"},
      {atil0.n_elem, q, "atil0", "one per column of X"},
      {atil.n_elem, q, "atil", "one per column of X"},
      {delta0.n_elem, d, "delta0", "one per column of W"},
      {delta.n_elem, d, "delta", "one per column of W"},
      {lamstmean0.n_elem, 2, "lamstmean0", "one per coefficient block"},
      {lamstsd0.n_elem, 2, "lamstsd0", "one per coefficient block"},
      {c.n_elem, 2, "c", "one per coefficient block"}};
  for (const auto& a : len)
    if (a.len != a.want)
      Rcpp::stop("%s must have %d entries (%s), got %d", a.name, int(a.want),
                 a.what, int(a.len));
  // gamma priors need a positive mean and sd, and lambda = lambdastar / c a
  // positive divisor: otherwise the draws and the ordinates are NaN
  const struct { const vec& v; const char* name; } pos[] = {
      {lamstmean0, "lamstmean0"}, {lamstsd0, "lamstsd0"}, {c, "c"}};
  for (const auto& a : pos)
    if (any(a.v <= 0.0)) Rcpp::stop("%s must be positive", a.name);
  checkpd_(Atil0, "Atil0", "prior covariance");
  checkpd_(D0, "D0", "prior covariance");
  if (Atil0.n_rows != q)
    Rcpp::stop("Atil0 must be %d x %d, one row and column per column of X",
               int(q), int(q));
  if (D0.n_rows != d)
    Rcpp::stop("D0 must be %d x %d, one row and column per column of W",
               int(d), int(d));
}

// 1/sigma_i at delta.
vec sidweights(const mat& W, const vec& delta) {
  return 1.0 / exp((0.5 * W) * delta);
}

void printrow(const char* name, const vec& x) {
  std::cout << name << std::endl;
  std::cout << x.t() << std::endl;
}

}  // namespace

Rcpp::List gaussregsingleind_(vec y, mat V0, vec x1, mat X, mat W, ivec K,
                              vec mu0, vec atil0, mat Atil0, vec delta0,
                              mat D0, vec lamstmean0, vec lamstsd0, vec c,
                              vec atil, vec delta, int n0, int m) {
  const rngchain_ rng;
  sidsamplerchecks(y, V0, x1, X, W, K, mu0, atil0, Atil0, delta0, D0,
                   lamstmean0, lamstsd0, c, atil, delta, n0, m);
  const int p = V0.n_cols;
  const uword q = X.n_cols, d = W.n_cols;
  const uword k = uword(p) + uword(K(0)) - 1;

  const mat Atil0inv = inv(Atil0);
  const vec Atil0invatil0 = Atil0inv * atil0;
  const mat D0inv = inv(D0);
  const vec D0invd0 = D0inv * delta0;
  // the gamma priors of the two lambdastar in the doubled convention
  vec lamstv0;
  const vec lamstd0 = paramgv_(lamstmean0, lamstsd0, lamstv0);

  mat thetam(k, m, fill::zeros), atilm(q, m, fill::zeros),
      deltam(d, m, fill::zeros), dmeanm(d, m, fill::zeros),
      dprecm(d * (d + 1) / 2, m, fill::zeros), lamm(2, m, fill::zeros),
      lamstm(2, m, fill::zeros), nu1m(2, m, fill::zeros),
      d1m(2, m, fill::zeros);

  vec wt = sidweights(W, delta);
  const mat mixtab = makemixts_();
  const mat Xind = join_rows(x1, X);
  std::cout << "starting MCMC run " << std::endl;

  // the ordinate points, not read with flag 0
  const vec zk(k, fill::zeros), zq(q, fill::zeros), zd(d, fill::zeros);
  teskreg dat;
  knotscale_ scale;
  vec theta, bmean, dmean;
  mat unused, B1, dprec;
  double lord = 0.0;
  // the first coefficient draw takes the smoothness at its prior means
  vec lambda = lamstmean0 / c, lamst(2, fill::zeros), nu1(2), d1(2);
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    // the knots, bases and prior blocks all move with the index
    dat = makeBwasingleind_(V0, Xind, atil, K, mu0);
    scale.add(dat);
    theta = betasingleindgen_(y, dat, lambda, wt, 0, zk, lord, bmean, unused,
                              B1);
    // the new lambda replaces the old, which no later block of the
    // iteration reads
    nu1.zeros();
    d1.zeros();
    lambda.zeros();
    lamst = lamOUgen_(theta, dat, lamstv0, lamstd0, c, nu1, d1, lambda);
    // at a million observations each block takes a good part of a second
    checkinterrupt_();
    atil = atilsingleindgen_(y, X, dat, theta, p, atil, wt, Atil0invatil0,
                             Atil0inv, 0, zq, bmean, unused, B1, lord);
    checkinterrupt_();
    // the residuals are those of the design the iteration started with
    delta = deltasingleindgen_(y, dat.Bw, theta, W, delta, mixtab, D0invd0,
                               D0inv, 0, zd, dmean, unused, dprec, lord);
    wt = sidweights(W, delta);
    if (printnow_(g, 500)) {
      printg_(g);
      printitem_("beta1", theta);
      printitem_("atil1", atil);
      printitem_("delta1", delta);
      printitem_("lamst1", lamst);
      printitem_("lam1", lambda);
      printend_();
    }
    if (g >= n0) {
      const uword j = g - n0;
      thetam.col(j) = theta;
      atilm.col(j) = atil;
      deltam.col(j) = delta;
      dmeanm.col(j) = dmean;
      dprecm.col(j) = vech_(dprec);
      lamm.col(j) = lambda;
      lamstm.col(j) = lamst;
      nu1m.col(j) = nu1;
      d1m.col(j) = d1;
    }
  }

  const vec betastar = mean(thetam, 1);
  const vec atilstar = mean(atilm, 1);
  const vec deltastar = mean(deltam, 1);
  const vec lamstar = mean(lamm, 1);
  const vec lamststar = mean(lamstm, 1);
  std::cout << "POSTERIOR MEAN" << std::endl;
  printrow("beta", betastar);
  printrow("atil", atilstar);
  printrow("delta", deltastar);
  printrow("lambda", lamstar);
  printend_();
  std::cout << "starting marginal likelihood calculation by Varn (1995)"
            << std::endl;

  // (lambdastar, delta) jointly, averaged over the retained conditionals
  mat Wt(2, m, fill::zeros);
  rowvec J(m, fill::zeros), w;
  for (int j = 0; j < m; ++j)
    J(j) = pdfmvn1_(deltastar, dmeanm.col(j), xpnd_(dprecm.col(j)));
  for (uword i = 0; i < 2; ++i)
    J += pdfg1r_(lamststar(i), 0.5 * nu1m.row(i), 0.5 * d1m.row(i));
  const double postlamstdel = pdfavg_(J, w);
  Wt.row(0) = w;

  // atil given (lambdastar, delta) at the point: a reduced run on from the
  // chain's last atil
  const vec wtstar = sidweights(W, deltastar);
  rowvec arow(m, fill::zeros);
  for (int j = 0; j < m; ++j) {
    checkinterrupt_();
    dat = makeBwasingleind_(V0, Xind, atil, K, mu0);
    scale.add(dat);
    theta = betasingleindgen_(y, dat, lamstar, wtstar, 0, betastar, lord,
                              bmean, unused, B1);
    atil = atilsingleindgen_(y, X, dat, theta, p, atil, wtstar, Atil0invatil0,
                             Atil0inv, 1, atilstar, bmean, unused, B1, lord);
    if ((j + 1) % 15000 == 0) {
      std::cout << "this is g in the first reduced run " << j + 1 << std::endl;
      std::cout << "this is pdfa " << lord << std::endl;
    }
    arow(j) = lord;
  }
  const double postatil = pdfavg_(arow, w);
  Wt.row(1) = w;

  // exact, so it adds no series to the standard error; its draw is discarded
  // but still takes k normals from R's stream
  dat = makeBwasingleind_(V0, Xind, atilstar, K, mu0);
  scale.add(dat);
  double postbeta = 0.0;
  betasingleindgen_(y, dat, lamstar, wtstar, 1, betastar, postbeta, bmean,
                    unused, B1);
  const double loglik = likregv_(y, dat.Bw, betastar, exp(W * deltastar));
  const mat B0star = makeB0inv_(dat.A0inv, lamstar, dat.kf, int(k), 2);
  const double priorbeta = pdfmvn1_(betastar, dat.beta0r, B0star);
  const double prioratil = pdfmvn1_(atilstar, atil0, Atil0inv);
  const double priordelta = pdfmvn1_(deltastar, delta0, D0inv);
  double priorlamst = 0.0;
  for (uword i = 0; i < 2; ++i)
    priorlamst += pdfg1_(lamststar(i), lamstv0(i) / 2.0, lamstd0(i) / 2.0);
  const double logmarg =
      ((((loglik + priorbeta) + prioratil) + priordelta) + priorlamst) -
      ((postlamstdel + postatil) + postbeta);
  const double margnse = margnse_(std::move(Wt), 20);
  std::cout << "done" << std::endl;

  Rcpp::List out;
  out["betam"] = thetam.t().eval();
  out["atilm"] = atilm.t().eval();
  out["deltam"] = deltam.t().eval();
  out["lamm"] = lamm.t().eval();
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["prioratil"] = prioratil;
  out["priordelta"] = priordelta;
  out["priorlamst"] = priorlamst;
  out["postlamstdel"] = postlamstdel;
  out["postatil"] = postatil;
  out["postbeta"] = postbeta;
  out["beta0r_"] = dat.beta0r;
  out["B0_"] = inv(B0star);
  out["atil0_"] = atil0;
  out["Atil0_"] = Atil0;
  out["delta0_"] = delta0;
  out["D0_"] = D0;
  out["lamstmean0_"] = lamstmean0;
  out["lamstsd0_"] = lamstsd0;
  out["logmarg"] = logmarg;
  out["margnse"] = margnse;
  scale.warn();
  return out;
}
