#include "zuk/common.h"
// Linear regression whose error precisions follow a Dirichlet-process scale
// mixture: a Gibbs chain over the cluster allocation (Polya urn), the cluster
// precisions, the concentration (by an auxiliary variable), the coefficients
// and the scale, and the log marginal likelihood by the posterior-ordinate
// identity at the posterior mean: a Rao-Blackwellised scale ordinate, one
// reduced run with the scale fixed for the concentration and coefficient
// ordinates, and the particle estimate of the likelihood.
#include "zuk/dpmixture/dpmixture.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"
#include <cmath>
#include <iostream>

using namespace arma;

namespace {

// The chain and its ordinates, shared by the list and the record forms; they
// differ only in the result and in whether a progress label ends in a space
// (sp is " " or "").
teskreg dpmchain_(const vec& y, const mat& X, const vec& b0, const mat& B0inv,
                  double tau2mean, double tau2sd, double alphamean,
                  double alphasd, double nu, int n0, int m, const char* sp) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  // the reduced run is as long as the main one
  checkretained_(m);
  if (y.n_elem == 0) Rcpp::stop("y must not be empty");
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0inv, "B0inv");
  // the coefficient draws solve with B0inv itself while the prior ordinate
  // reads only its symmetric part: an asymmetric B0inv would give a posterior
  // that does not belong to the prior reported
  checkpd_(B0inv, "B0inv", "prior precision");
  // otherwise the first product that combines them stops with a message of
  // the matrix library that names no argument
  checkcolumns_(X, "X");
  checkshape_(X, y.n_elem, X.n_cols, "X", "one row per element of y");
  checknormalprior_(b0, B0inv, X.n_cols, "b0", "B0inv", "X");
  checkdf_(vec{tau2mean}, "tau2mean");
  checkdf_(vec{tau2sd}, "tau2sd");
  checkdf_(vec{alphamean}, "alphamean");
  checkdf_(vec{alphasd}, "alphasd");
  checkdf_(vec{nu}, "nu");
  checktvar_(nu);
  double nu0 = 0.0;
  const double d0 = paramig_(tau2mean, tau2sd, nu0);
  const double alphashape = alphamean * alphamean / (alphasd * alphasd);
  const double alpharate = alphamean / (alphasd * alphasd);
  // Moments far apart overflow or underflow the parameters: a prior with an
  // infinite or zero parameter is no distribution, and the chain would stop
  // on a non-finite draw or report a marginal likelihood of NaN.
  if (!std::isfinite(nu0) || !std::isfinite(d0) || !(d0 > 0.0))
    Rcpp::stop("tau2mean (%s) and tau2sd (%s) give no inverse-gamma prior with "
               "finite positive parameters (shape %s, scale %s)",
               fmtnum_(tau2mean).c_str(), fmtnum_(tau2sd).c_str(),
               fmtnum_(nu0 / 2.0).c_str(), fmtnum_(d0 / 2.0).c_str());
  if (!std::isfinite(alphashape) || !std::isfinite(alpharate) ||
      !(alphashape > 0.0) || !(alpharate > 0.0))
    Rcpp::stop("alphamean (%s) and alphasd (%s) give no gamma prior with finite "
               "positive parameters (shape %s, rate %s)",
               fmtnum_(alphamean).c_str(), fmtnum_(alphasd).c_str(),
               fmtnum_(alphashape).c_str(), fmtnum_(alpharate).c_str());

  const int n = y.n_elem;
  const int k = X.n_cols;
  const vec Xty = X.t() * y;
  const mat XtX = X.t() * X;
  const double yty = dot(y, y);
  const vec B0ib0 = B0inv * b0;

  const vec zerok(k, fill::zeros);
  const teskreg start = betas2reggen1_(yty, Xty, n, XtX, k, b0, B0ib0, B0inv,
                                       nu0, d0, zerok, 0.0, 0);
  vec beta = start.beta;
  double tau2 = start.s2;
  vec xb = X * beta;
  vec lam = ones_(n);
  double alpha = 5.0;

  mat betam(k, m, fill::zeros), tau2m(1, m, fill::zeros), s2m(1, m, fill::zeros);
  rowvec nu1m(m, fill::zeros), d1m(m, fill::zeros), alpham(m, fill::zeros);

  vec e, capN, sqrtlam, invsqrtlam, bmean, ys;
  ivec S;
  rowvec lamstar;
  mat Xs, bcov, B1;
  double pdfalpha = 0.0, lord = 0.0, nu1 = 0.0, d1 = 0.0;
  // Given the precisions, rows weighted by sqrt(lambda_i) make the
  // coefficient and scale draws those of a Gaussian regression; the design
  // changes with every weight, so its cross-products are formed per draw.
  auto coefficients = [&](double t2, const vec& point, int flag) {
    ys = y % sqrtlam;
    Xs = X.each_col() % sqrtlam;
    beta = betareggen1_(Xs.t() * ys, n, Xs.t() * Xs, k, t2, B0ib0, B0inv,
                        point, flag, bmean, bcov, B1, lord);
  };
  // allocation, cluster precisions, then the auxiliary and concentration
  auto mixture = [&](double t2, int flag, double alphastar) {
    e = sregdpgen_(y, xb, t2, lam, nu, alpha, capN, S);
    lamstar = regdplamgen_(e, t2, S, capN, nu, lam, sqrtlam, invsqrtlam);
    const double eta = udpmgen_(lam, lamstar, alpha);
    alpha = alphadpmgen_(lam, lamstar, eta, alphashape, alpharate, flag,
                         alphastar, pdfalpha);
  };

  for (int it = 0; it < n0 + m; ++it) {
    checkinterrupt_();
    mixture(tau2, 0, 0.0);
    coefficients(tau2, zerok, 0);
    tau2 = s2reggen_(ys - Xs * beta, n, nu0, d0, nu1, d1);
    if ((it + 1) % 1000 == 0) {
      std::cout << "this is g" << sp << it + 1 << std::endl;
      std::cout << "this is tau2" << sp << std::endl << tau2 << std::endl;
      std::cout << "this is alpha" << sp << std::endl << alpha << std::endl;
      std::cout << "this is number of clusters" << sp << std::endl
                << capN.n_elem << std::endl;
      printend_();
    }
    if (it >= n0) {
      const uword j = it - n0;
      betam.col(j) = beta;
      tau2m(0, j) = tau2;
      s2m(0, j) = tau2 * nu / (nu - 2.0);
      nu1m(j) = nu1;
      d1m(j) = d1;
      alpham(j) = alpha;
    }
    xb = X * beta;
  }

  const vec betastar = mean(betam, 1);
  const double tau2star = mean(tau2m.row(0));
  const double alphastar = mean(alpham);
  std::cout << "POSTERIOR MEAN" << std::endl
            << "tau2" << std::endl << tau2star << std::endl
            << "alpha" << std::endl << alphastar << std::endl;
  printend_();

  rowvec w0, w1, w2, w;
  const double posttau2 =
      pdfavg_(pdfig1r_(tau2star, 0.5 * nu1m, 0.5 * d1m), w0);

  // The reduced run holds the scale at tau2* and still draws alpha, so both
  // ordinates below average over the concentration's posterior given tau2*.
  rowvec lalpha(m, fill::zeros), lbeta(m, fill::zeros);
  for (int g = 0; g < m; ++g) {
    checkinterrupt_();
    mixture(tau2star, 1, alphastar);
    coefficients(tau2star, betastar, 1);
    lalpha(g) = std::log(pdfalpha);
    lbeta(g) = lord;
    if ((g + 1) % 1000 == 0) {
      std::cout << "this is g in second reduced run" << sp << g + 1 << std::endl;
      std::cout << "this is pdfalph" << sp << std::endl << pdfalpha << std::endl;
      std::cout << "this is pdfb" << sp << std::endl << lord << std::endl;
      printend_();
    }
    xb = X * beta;
  }
  const double postalpha = pdfavg_(lalpha, w1);
  const double postbeta = pdfavg_(lbeta, w2);
  mat W(3, m, fill::zeros);
  W.row(0) = w0;
  W.row(1) = w1;
  W.row(2) = w2;

  const vec xbstar = X * betastar;
  std::cout << "calculating log-likelihood ..." << std::endl;
  const rowvec L = likdp3_(y, xbstar, tau2star, alphastar, nu, 2500);
  std::cout << "done " << std::endl;
  std::cout << "calculating marginal likelihood and various summaries " << std::endl;
  const double loglik = pdfavg_(L, w);

  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double priortau2 = pdfig1_(tau2star, nu0 / 2.0, d0 / 2.0);
  const double prioralpha = pdfg1_(alphastar, alphashape, alpharate);
  const double logmarg = (priortau2 + prioralpha + loglik + priorbeta) -
                         (posttau2 + postalpha + postbeta);

  teskreg out;
  out.betam = std::move(betam);
  out.s2m = std::move(s2m);
  out.tau2m = std::move(tau2m);
  out.B0inv = B0inv;
  out.loglik = loglik;
  out.priorbeta = priorbeta;
  out.postbeta = postbeta;
  out.priortau2 = priortau2;
  out.posttau2 = posttau2;
  out.logmarg = logmarg;
  out.margnse = margnse_(std::move(W), 20);
  out.v0 = nu0;
  out.d0 = d0;
  return out;
}

}  // namespace

Rcpp::List dpmreg_(vec y, mat X, vec b0, mat B0inv, double tau2mean,
                   double tau2sd, double alphamean, double alphasd, double nu,
                   int n0, int m) {
  const teskreg r = dpmchain_(y, X, b0, B0inv, tau2mean, tau2sd, alphamean,
                              alphasd, nu, n0, m, " ");
  Rcpp::List out;
  out["betam"] = r.betam;
  out["tau2m"] = r.tau2m;
  out["s2m"] = r.s2m;
  out["B0inv_"] = r.B0inv;
  out["loglik"] = r.loglik;
  out["priorbeta"] = r.priorbeta;
  out["priortau2"] = r.priortau2;
  out["v0_"] = r.v0;
  out["d0_"] = r.d0;
  out["postbeta"] = r.postbeta;
  out["posttau2"] = r.posttau2;
  out["logmarg"] = r.logmarg;
  out["margnse"] = r.margnse;
  return out;
}

teskreg dpmreg0_(vec y, mat X, vec b0, mat B0inv, double tau2mean,
                 double tau2sd, double alphamean, double alphasd, double nu,
                 int n0, int m) {
  return dpmchain_(y, X, b0, B0inv, tau2mean, tau2sd, alphamean, alphasd, nu,
                   n0, m, "");
}
