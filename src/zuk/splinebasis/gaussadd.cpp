#include "zuk/common.h"
// The additive spline regression with Gaussian errors: a Gibbs chain of
// coefficients, error variance and one smoothness parameter per block, and
// the log marginal likelihood by the posterior-ordinate identity with one
// reduced run. Also what it shares with its Student-t twin.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include <cmath>
#include <iostream>

using namespace arma;

// ---- shared with the Student-t sampler ---------------------------------------

void addchecks_(const vec& y, uword n, uword nb, double s2mean, double s2sd,
                const vec& lamstmean0, const vec& lamstsd0, const vec& c,
                int n0, int m) {
  checkcounts_(n0, m);
  checkretained_(m);
  checkfinite_(y, "y");
  if (y.n_elem != n)
    Rcpp::stop("y must have one entry per row of the design (got %d and %d)",
               int(y.n_elem), int(n));
  checkvarprior_(s2mean, s2sd);
  // every block has its own smoothness parameter, with a gamma prior that
  // needs a positive mean and sd, and a positive divisor: otherwise the
  // draws are NaN and the ordinates with them
  const struct { const vec& v; const char* name; } per[] = {
      {lamstmean0, "lamstmean0"}, {lamstsd0, "lamstsd0"}, {c, "c"}};
  for (const auto& a : per) {
    if (a.v.n_elem != nb)
      Rcpp::stop("%s must have one entry per coefficient block (%d: V0 and "
                 "each column of W), got %d", a.name, int(nb), int(a.v.n_elem));
    if (!a.v.is_finite() || any(a.v <= 0.0))
      Rcpp::stop("%s must be positive and finite", a.name);
  }
}

addsmooth_ addsmoothstart_(const vec& lamstmean0, const vec& lamstsd0,
                           const vec& c, int m) {
  const uword nb = lamstmean0.n_elem;
  addsmooth_ s;
  s.lamstd0 = paramgv_(lamstmean0, lamstsd0, s.lamstv0);
  s.lambda = lamstmean0 / c;
  s.lamst.zeros(nb);
  s.nu1.zeros(nb);
  s.d1.zeros(nb);
  s.lamm.zeros(nb, m);
  s.lamstm.zeros(nb, m);
  s.nu1m.zeros(nb, m);
  s.d1m.zeros(nb, m);
  return s;
}

void addsmoothgen_(addsmooth_& s, const vec& beta, const field<vec>& beta0rls,
                   const field<mat>& L0pls, const ivec& kf, const vec& c) {
  s.nu1.zeros();
  s.d1.zeros();
  s.lambda.zeros();
  s.lamst = lamstgen_(beta, beta0rls, L0pls, kf, s.lamstv0, s.lamstd0,
                      int(kf.n_elem), c, s.nu1, s.d1, s.lambda);
}

void addsmoothkeep_(addsmooth_& s, uword j) {
  s.lamm.col(j) = s.lambda;
  s.lamstm.col(j) = s.lamst;
  s.nu1m.col(j) = s.nu1;
  s.d1m.col(j) = s.d1;
}

namespace {

// log of the average over the retained draws of the product over blocks of
// the lambdastar_j conditionals at lamststar
double postlamst(const addsmooth_& s, const vec& lamststar, rowvec& w) {
  rowvec acc(s.nu1m.n_cols, fill::zeros);
  for (uword j = 0; j < s.nu1m.n_rows; ++j)
    acc += pdfg1r_(lamststar(j), 0.5 * s.nu1m.row(j), 0.5 * s.d1m.row(j));
  return pdfavg_(acc, w);
}

}  // namespace

addpoint_ addevalpoint_(const addsmooth_& s, const mat& betam,
                        const std::string& name, double x, const mat& A0inv,
                        const ivec& kf, const vec& beta0r) {
  addpoint_ pt;
  pt.betastar = mean(betam, 1);
  pt.lamstar = mean(s.lamm, 1);
  pt.lamststar = mean(s.lamstm, 1);
  std::cout << "POSTERIOR MEAN" << std::endl;
  std::cout << name << std::endl;
  std::cout << x << std::endl;
  std::cout << "lambast" << std::endl;
  std::cout << pt.lamststar.t() << std::endl;
  std::cout << "lambda" << std::endl;
  std::cout << pt.lamstar.t() << std::endl;
  printend_();
  std::cout << "starting marginal likelihood calculation by Varn (1995)"
            << std::endl;
  pt.postlamst = postlamst(s, pt.lamststar, pt.w);
  pt.B0inv = makeB0inv_(A0inv, pt.lamstar, kf, int(betam.n_rows),
                        int(kf.n_elem));
  pt.B0ib0 = pt.B0inv * beta0r;
  return pt;
}

teskreg addresult_(addpoint_& pt, addsmooth_& s, mat& betam, mat& s2m, mat W,
                   double loglik, double priorbeta, double postbeta,
                   double priorvar, double postvar, double nu0, double d0) {
  teskreg out;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.postbeta = postbeta;
  out.postlamst = pt.postlamst;
  // the log prior of lambdastar*, over the same blocks as its ordinate
  out.priorlamst = 0.0;
  for (uword j = 0; j < pt.lamststar.n_elem; ++j)
    out.priorlamst +=
        pdfg1_(pt.lamststar(j), s.lamstv0(j) / 2.0, s.lamstd0(j) / 2.0);
  out.margnse = margnse_(std::move(W), 20);
  out.logmarg = loglik + priorbeta + priorvar + out.priorlamst - postbeta -
                postvar - out.postlamst;
  out.betam = std::move(betam);
  out.s2m = std::move(s2m);
  out.lamm = std::move(s.lamm);
  out.lammean = std::move(pt.lamstar);
  out.B0inv = std::move(pt.B0inv);
  out.lamstv0 = std::move(s.lamstv0);
  out.lamstd0 = std::move(s.lamstd0);
  out.v0 = nu0;
  out.d0 = d0;
  return out;
}

// ---- the Gaussian chain --------------------------------------------------------

teskreg gaussregnclamk_(const vec& y, const mat& Bw, const vec& beta0r,
                        const field<vec>& beta0rls, const mat& A0inv,
                        const field<mat>&, const mat&, const field<mat>&,
                        const field<mat>& L0pls, const ivec& kf, double s2mean,
                        double s2sd, const vec& lamstmean0,
                        const vec& lamstsd0, const vec& c, int n0, int m) {
  const rngchain_ rng;
  addchecks_(y, Bw.n_rows, kf.n_elem, s2mean, s2sd, lamstmean0, lamstsd0, c,
             n0, m);
  const int n = y.n_elem;
  const int k = Bw.n_cols;
  const int nb = kf.n_elem;
  // the design never changes: the chain needs only its cross-products
  const vec Xty = Bw.t() * y;
  const mat XtX = Bw.t() * Bw;
  const double yty = dot(y, y);

  addsmooth_ sm = addsmoothstart_(lamstmean0, lamstsd0, c, m);
  mat betam(k, m, fill::zeros);
  mat s2m(1, m, fill::zeros);

  mat B0inv = makeB0inv_(A0inv, sm.lambda, kf, k, nb);
  vec B0ib0 = B0inv * beta0r;
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);
  // only the start variance is kept: the chain's first step draws beta
  double s2 = betas2reggen1_(yty, Xty, n, XtX, k, beta0r, B0ib0, B0inv, nu0,
                             d0, zeros<vec>(k), 0.0, 0).s2;

  vec beta, bmean;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1;
  double lord = 0.0, nu1s = 0.0, d1s = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    // only the smoothness factors change the prior precision, and only
    // block by block
    B0inv = makeB0inv_(A0inv, sm.lambda, kf, k, nb);
    B0ib0 = B0inv * beta0r;
    beta = betareggen1_(Xty, n, XtX, k, s2, B0ib0, B0inv, unread, 0, bmean,
                        bcov, B1, lord);
    s2 = s2reggen_(y - Bw * beta, n, nu0, d0, nu1s, d1s);
    addsmoothgen_(sm, beta, beta0rls, L0pls, kf, c);
    if (printnow_(g, 10000)) {
      printg_(g);
      printitem_("beta1", beta);
      printitem_("s2", s2);
      printitem_("lamst1", sm.lamst);
      printitem_("lam1", sm.lambda);
      printend_();
    }
    if (g >= n0) {
      const uword j = g - n0;
      betam.col(j) = beta;
      s2m(0, j) = s2;
      addsmoothkeep_(sm, j);
    }
  }

  const double s2star = as_scalar(mean(s2m, 1));
  addpoint_ pt = addevalpoint_(sm, betam, "s2", s2star, A0inv, kf, beta0r);
  const vec& betastar = pt.betastar;
  mat W(2, m, fill::zeros);
  W.row(0) = pt.w;
  rowvec w;

  // reduced run with lambda held at lambda*, on from the chain's last s2
  rowvec ord(m);
  for (int t = 0; t < m; ++t) {
    checkinterrupt_();
    beta = betareggen1_(Xty, n, XtX, k, s2, pt.B0ib0, pt.B0inv, unread, 0, bmean,
                        bcov, B1, lord);
    s2 = s2reggen_(y - Bw * beta, n, nu0, d0, nu1s, d1s);
    ord(t) = pdfig1_(s2star, nu1s / 2.0, d1s / 2.0);
  }
  const double posts2 = pdfavg_(ord, w);
  W.row(1) = w;

  // exact, so it adds no series to the standard error; its draw is discarded
  // but still takes k normals from R's stream
  double postbeta = 0.0;
  betareggen1_(Xty, n, XtX, k, s2star, pt.B0ib0, pt.B0inv, betastar, 1, bmean,
               bcov, B1, postbeta);

  const double loglik = likreg_(y, Bw, betastar, s2star);
  const double priorbeta = pdfmvn1_(betastar, beta0r, pt.B0inv);
  const double priors2 = pdfig1_(s2star, nu0 / 2.0, d0 / 2.0);
  teskreg out = addresult_(pt, sm, betam, s2m, std::move(W), loglik, priorbeta,
                           postbeta, priors2, posts2, nu0, d0);
  out.priors2 = priors2;
  out.posts2 = posts2;
  return out;
}
