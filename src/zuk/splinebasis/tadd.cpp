#include "zuk/common.h"
// The additive spline regression with Student-t errors of fixed degrees of
// freedom, as a gamma scale mixture of normals: given the mixing weights it is
// the Gaussian additive model on weighted data. The log marginal likelihood
// comes from the posterior-ordinate identity with two reduced runs.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"

using namespace arma;

namespace {

// The weighted cross-products X'WX and X'Wy, W = diag(s^2), in one pass over
// the observations (Xt = X' keeps each observation's row contiguous): no
// weighted copy of the design is made. Four observations at a time, so that
// each entry of the upper triangle is loaded and stored once per four.
void weightedcross(const mat& Xt, const vec& y, const vec& s, mat& XtWX,
                   vec& XtWy) {
  const uword k = Xt.n_rows, n = Xt.n_cols;
  XtWX.zeros(k, k);
  XtWy.zeros(k);
  double* xy = XtWy.memptr();
  const double* sp = s.memptr();
  const double* yp = y.memptr();
  uword i = 0;
  for (; i + 4 <= n; i += 4) {
    const double w0 = sp[i] * sp[i], w1 = sp[i + 1] * sp[i + 1],
                 w2 = sp[i + 2] * sp[i + 2], w3 = sp[i + 3] * sp[i + 3];
    const double* x0 = Xt.colptr(i);
    const double *x1 = x0 + k, *x2 = x1 + k, *x3 = x2 + k;
    for (uword b = 0; b < k; ++b) {
      const double c0 = w0 * x0[b], c1 = w1 * x1[b], c2 = w2 * x2[b],
                   c3 = w3 * x3[b];
      double* __restrict col = XtWX.colptr(b);
      for (uword a = 0; a <= b; ++a)
        col[a] += c0 * x0[a] + c1 * x1[a] + c2 * x2[a] + c3 * x3[a];
      xy[b] += c0 * yp[i] + c1 * yp[i + 1] + c2 * yp[i + 2] + c3 * yp[i + 3];
    }
  }
  for (; i < n; ++i) {
    const double w = sp[i] * sp[i];
    const double* x = Xt.colptr(i);
    for (uword b = 0; b < k; ++b) {
      const double c = w * x[b];
      double* __restrict col = XtWX.colptr(b);
      for (uword a = 0; a <= b; ++a) col[a] += c * x[a];
      xy[b] += c * yp[i];
    }
  }
  XtWX = symmatu(XtWX);
}

// The square roots of the mixing weights given the residuals e = y - X beta:
// omega_i ~ Gamma((nu + 1)/2, rate (nu + e_i^2/tau2)/2), from n chi-square
// draws with nu + 1 degrees of freedom, the draws of lamreggen_, which would
// recompute the residuals the chain already has.
vec sqrtweights(const vec& e, double tau2, double nu) {
  const vec q = nu + e % e / tau2;
  const vec ch = rndc_(int(e.n_elem), nu + 1.0);
  return sqrt(ch / q);
}

}  // namespace

teskreg tregnufixedlamk_(const vec& y, const mat& Bw, const vec& beta0r,
                         const field<vec>& beta0rls, const mat& A0inv,
                         const field<mat>&, const mat&, const field<mat>&,
                         const field<mat>& L0pls, const ivec& kf,
                         double s2mean, double s2sd, const vec& lamstmean0,
                         const vec& lamstsd0, const vec& c, double nu, int n0,
                         int m) {
  const rngchain_ rng;
  addchecks_(y, Bw.n_rows, kf.n_elem, s2mean, s2sd, lamstmean0, lamstsd0, c,
             n0, m);
  // the error variance tau2 nu / (nu - 2) of every draw must exist
  checktvar_(nu);
  const int n = y.n_elem;
  const int k = Bw.n_cols;
  const int nb = kf.n_elem;
  const mat Xt = Bw.t();

  addsmooth_ sm = addsmoothstart_(lamstmean0, lamstsd0, c, m);
  mat betam(k, m, fill::zeros);
  mat tau2m(1, m, fill::zeros);
  mat s2m(1, m, fill::zeros);

  mat B0inv = makeB0inv_(A0inv, sm.lambda, kf, k, nb);
  vec B0ib0 = B0inv * beta0r;
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);
  // start from one draw of the Gaussian model (all weights 1)
  const teskreg st = betas2reggen1_(dot(y, y), Xt * y, n, Xt * Bw, k, beta0r,
                                    B0ib0, B0inv, nu0, d0, zeros<vec>(k), 0.0,
                                    0);
  vec beta = st.beta;
  double tau2 = st.s2;
  // the residuals of the current beta serve both the next weights and the
  // scale draw
  vec e = y - Bw * beta;

  vec s, bmean, XtWy;
  const vec unread;  // the ordinate point, not read with flag 0
  mat bcov, B1, XtWX;
  double lord = 0.0, nu1t = 0.0, d1t = 0.0;
  // one step of weights, then coefficients given the weights and tau2
  auto betastep = [&](double t2, const mat& P0, const vec& P0b0,
                      const vec& bstar, int flag) {
    s = sqrtweights(e, t2, nu);
    weightedcross(Xt, y, s, XtWX, XtWy);
    beta = betareggen1_(XtWy, n, XtWX, k, t2, P0b0, P0, bstar, flag, bmean,
                        bcov, B1, lord);
    e = y - Bw * beta;
  };

  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    B0inv = makeB0inv_(A0inv, sm.lambda, kf, k, nb);
    B0ib0 = B0inv * beta0r;
    betastep(tau2, B0inv, B0ib0, unread, 0);
    tau2 = s2reggen_(s % e, n, nu0, d0, nu1t, d1t);
    addsmoothgen_(sm, beta, beta0rls, L0pls, kf, c);
    if (printnow_(g, 15000)) {
      printg_(g);
      printitem_("tau2", tau2);
      printitem_("lamst1", sm.lamst);
      printitem_("lam1", sm.lambda);
      printend_();
    }
    if (g >= n0) {
      const uword j = g - n0;
      betam.col(j) = beta;
      tau2m(0, j) = tau2;
      s2m(0, j) = tau2 * nu / (nu - 2.0);
      addsmoothkeep_(sm, j);
    }
  }

  // the scale first: with no retained draw it is the scalar that cannot be
  // formed, and the call ends there
  const double tau2star = as_scalar(mean(tau2m, 1));
  addpoint_ pt = addevalpoint_(sm, betam, "tau2", tau2star, A0inv, kf, beta0r);
  const vec& betastar = pt.betastar;
  mat W(3, m, fill::zeros);
  W.row(0) = pt.w;
  rowvec w;

  // first reduced run, lambda at lambda*: the tau2 ordinate averaged over
  // coefficients and weights
  rowvec ord(m);
  for (int t = 0; t < m; ++t) {
    checkinterrupt_();
    betastep(tau2, pt.B0inv, pt.B0ib0, unread, 0);
    tau2 = s2reggen_(s % e, n, nu0, d0, nu1t, d1t);
    ord(t) = pdfig1_(tau2star, nu1t / 2.0, d1t / 2.0);
  }
  const double posttau2 = pdfavg_(ord, w);
  W.row(1) = w;
  // second reduced run, tau2 at tau2* as well: the coefficient ordinate
  // averaged over the weights
  for (int t = 0; t < m; ++t) {
    checkinterrupt_();
    betastep(tau2star, pt.B0inv, pt.B0ib0, betastar, 1);
    ord(t) = lord;
  }
  const double postbeta = pdfavg_(ord, w);
  W.row(2) = w;

  const double loglik = likregt_(y, Bw, betastar, tau2star, nu);
  const double priorbeta = pdfmvn1_(betastar, beta0r, pt.B0inv);
  const double priortau2 = pdfig1_(tau2star, nu0 / 2.0, d0 / 2.0);
  teskreg out = addresult_(pt, sm, betam, s2m, std::move(W), loglik,
                           priorbeta, postbeta, priortau2, posttau2, nu0, d0);
  out.tau2m = std::move(tau2m);
  out.priortau2 = priortau2;
  out.posttau2 = posttau2;
  return out;
}
