// Poisson regression by independence Metropolis-Hastings with a multivariate-t
// proposal fixed at the posterior mode; the posterior ordinate at the mean of
// the draws comes from the Metropolis-Hastings output.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"
#include <algorithm>
#include <cmath>
#include <limits>

using namespace arma;

namespace {

// The log target and the proposal of one run. Every draw and density the
// chain needs per iteration reuses what is fixed for the run: X'y and the
// log-factorials of the likelihood, and the Cholesky factors of the prior
// precision and of both proposal scales. The values are those of
// likpoiss_ + pdfmvn1_, rndmvt_ and pdfmvt1_, which factor on every call.
struct poisstarget {
  const mat& X;
  const vec& offset;
  vec Xty;
  double yoff, lfact;
  const vec& b0;
  mat R0;  // upper factor of the symmetrised prior precision
  double nu;
  const vec& mu;
  mat U;   // upper factor of the symmetrised covariance-type scale V
  mat Rq;  // upper factor of the symmetrised precision-type scale Vinv
  double cq, hq;
  mutable vec eta;

  poisstarget(const vec& y, const mat& X_, const vec& offset_, const vec& b0_,
              const mat& B0inv, double nu_, const vec& mu_, const mat& V,
              const mat& Vinv)
      : X(X_), offset(offset_), b0(b0_), nu(nu_), mu(mu_) {
    if (mu.n_elem != X.n_cols)
      Rcpp::stop("the proposal location has %d entries for %d columns of X",
                 (int)mu.n_elem, (int)X.n_cols);
    eta.set_size(X.n_rows);
    Xty = X.t() * y;
    yoff = dot(y, offset);
    lfact = accu(lngamma_(mat(y + 1.0)));
    R0 = symchol_(B0inv);
    U = symchol_(V);
    Rq = symchol_(Vinv);
    const double d = mu.n_elem;
    hq = 0.5 * (d + nu);
    cq = lngamma_(hq) - lngamma_(0.5 * nu) - 0.5 * d * std::log(nu * datum::pi) +
         accu(log(Rq.diag()));
  }

  // y'eta is formed from X'y, so a pass over the data costs k multiply-adds
  // and one exp per observation. exps() writes exp(eta) of rows i0..i1-1
  // into e; every term is formed by the same operations in the same order
  // however the rows are split, and the sum of a pass is always taken in
  // observation order on one thread, so no result depends on the thread
  // count. It allocates nothing and throws nothing, so it may run on any
  // thread.
  void exps(const double* bp, double* e, uword i0, uword i1) const {
    const double* off = offset.memptr();
    std::copy(off + i0, off + i1, e + i0);
    for (uword j = 0; j < X.n_cols; ++j) {
      const double bj = bp[j];
      const double* x = X.colptr(j);
      for (uword i = i0; i < i1; ++i) e[i] += x[i] * bj;
    }
    for (uword i = i0; i < i1; ++i) e[i] = std::exp(e[i]);
  }
  static double total(const double* e, uword n) {
    double s = 0.0;
    for (uword i = 0; i < n; ++i) s += e[i];
    return s;
  }
  double finish(const double* bp, double s) const {
    double yeta = 0.0;
    for (uword j = 0; j < X.n_cols; ++j) yeta += Xty[j] * bp[j];
    return yeta + yoff - s - lfact;
  }

  // One coefficient vector: the rows are split into blocks short enough for
  // their part of the buffer to stay in cache, run on up to nt threads.
  double loglik(const vec& b) const {
    const uword n = X.n_rows, k = X.n_cols;
    if (b.n_elem != k)
      Rcpp::stop("the coefficient vector has %d entries for %d columns of X",
                 (int)b.n_elem, (int)k);
    double* e = eta.memptr();
    const double* bp = b.memptr();
    const uword block = 512, nb = (n + block - 1) / block;
    static passthreads_ site;
    const int nt = site.start(n);
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
    for (uword q = 0; q < nb; ++q) exps(bp, e, q * block, std::min(n, (q + 1) * block));
    site.stop();
    return finish(bp, total(e, n));
  }

  // The log-likelihood of every column of B (drawn by draw(), so of length
  // k). With at least as many columns as threads each thread takes a share
  // of the columns, whole passes in a buffer of its own; otherwise each
  // column is split over the threads as in loglik().
  vec logliks(const mat& B) const {
    const uword n = X.n_rows, nc = B.n_cols;
    vec out(nc);
    const int most = nthreads_(n * nc);
    if (most <= 1 || nc < static_cast<uword>(most)) {
      for (uword c = 0; c < nc; ++c) out(c) = loglik(B.col(c));
      return out;
    }
    static passthreads_ site;
    const int tc = site.start(n * nc);
    mat buf(n, tc);
    double* po = out.memptr();
#pragma omp parallel for num_threads(tc) schedule(static) if (tc > 1)
    for (int t = 0; t < tc; ++t) {
      double* e = buf.colptr(t);
      for (uword c = nc * t / tc; c < nc * (t + 1) / tc; ++c) {
        const double* bp = B.colptr(c);
        exps(bp, e, 0, n);
        po[c] = finish(bp, total(e, n));
      }
    }
    site.stop();
    return out;
  }
  double logprior(const vec& b) const { return pdfmvn1a_(b, b0, R0); }
  double logpost(const vec& b) const { return loglik(b) + logprior(b); }
  double logprop(const vec& b) const {
    vec z = Rq * (b - mu);
    return cq - hq * std::log(dot(z, z) / nu + 1.0);
  }
  // k normals, then one chi-square, as rndmvt_ draws them
  vec draw() const {
    vec t = U.t() * rndn_(static_cast<int>(mu.n_elem));
    double s = std::sqrt(rndc_(nu) / nu);
    return mu + t / s;
  }
  vec step(const vec& beta, double& lt, double& lq, int& accept) const {
    vec c = draw();
    double a = logpost(c), d = logprop(c);
    return mhstep_(std::move(c), beta, a, lt, lq, d, lt, lq, accept);
  }
  double awayfrom(double lpistar, double lqstar) const {
    vec c = draw();
    return alphaq_(lpistar, logpost(c), lqstar, logprop(c));
  }
};

// The candidates whose passes over the data run together between two looks
// for an interrupt: up to 256, enough to share among the threads, but some
// 4e6 observations at most (about 20 ms on one thread), so that at large n
// an interrupt is still heard within a tenth of a second. How the passes are
// grouped changes none of their values.
int stretchlength(uword n) {
  const uword most = 256, work = uword(1) << 22;
  return static_cast<int>(std::clamp<uword>(work / std::max<uword>(n, 1), 1, most));
}

}  // namespace

double likpoiss_(const vec& y, const mat& X, const vec& offset, const vec& beta) {
  vec eta = X * beta + offset;
  return accu(y % eta - exp(eta) - lngamma_(mat(y + 1.0)));
}

double alphaq_(double lpia, double lpib, double lqa, double lqb) {
  const double x = (lpib + lqa) - lpia - lqb;
  // a ratio that is not a number (a candidate at infinity, where target and
  // proposal densities are both 0) is a move the chain's step rejects: the
  // minimum would skip the NaN and count it as certain
  if (std::isnan(x)) return -std::numeric_limits<double>::infinity();
  return std::min(0.0, x);
}

vec betapoissgen_(const vec& y, const mat& X, const vec& offset, const vec& beta,
                  double& lt, double& lq, const vec& b0, const mat& B0inv,
                  double nu, const vec& mu, const mat& V, const mat& Vinv,
                  int& accept) {
  return poisstarget(y, X, offset, b0, B0inv, nu, mu, V, Vinv)
      .step(beta, lt, lq, accept);
}

double rstpoiss_(const vec& y, const mat& X, const vec& offset, double lpistar,
                 double lqstar, const vec& b0, const mat& B0inv, double nu,
                 const vec& mu, const mat& V, const mat& Vinv) {
  return poisstarget(y, X, offset, b0, B0inv, nu, mu, V, Vinv)
      .awayfrom(lpistar, lqstar);
}

Rcpp::List poissreg_(vec y, mat X, vec offset, vec b0, mat B0, double nu,
                     double printevery, int n0, int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  // no standard error: the ordinate's two averages need one term each
  checkretained_(m, false);
  checkpoissvalues_(y, X, offset, b0);
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkregsizes_(y, X, b0, B0);
  // a t proposal without positive finite degrees of freedom draws NaN
  // candidates: every step would reject and the ordinate would be NaN
  checkdf_(vec{nu}, "nu");
  checkthreads_();
  const int k = X.n_cols;
  mat B0inv = inv(B0);
  teskreg mode = betanewtpoiss_(y, X, offset, b0, B0inv);
  const poisstarget T(y, X, offset, b0, B0inv, nu, mode.mu, mode.V, mode.Vinv);

  // The candidates of an independence chain do not depend on where the
  // chain is, and every step takes its candidate and then one uniform from
  // R's stream. So a stretch of steps draws its candidates and uniforms in
  // that order first, their log-likelihoods (the passes over the data) are
  // evaluated together on zuk's threads, and the steps are then taken in
  // turn: the same stream, the same values, the same draws as step() one at
  // a time.
  vec beta = mode.mu;
  double lt = T.logpost(beta), lq = T.logprop(beta);
  int accepted = 0;
  double rate = 0.0;
  mat betam(k, m, fill::zeros);
  rowvec ltm(m, fill::zeros), lqm(m, fill::zeros);
  const int stretch = stretchlength(X.n_rows), total = n0 + m;
  mat C(k, std::min(stretch, total));
  vec u(C.n_cols);
  for (int g0 = 0; g0 < total; g0 += stretch) {
    const int nc = std::min(stretch, total - g0);
    for (int c = 0; c < nc; ++c) {
      checkinterrupt_();
      C.col(c) = T.draw();
      u(c) = rndu_();
    }
    const vec ll = T.logliks(C.head_cols(nc));
    for (int c = 0; c < nc; ++c) {
      const int g = g0 + c;
      const vec cand = C.col(c);
      int accept = 0;
      beta = mhstep_(u(c), cand, beta, ll(c) + T.logprior(cand), lt, lq,
                     T.logprop(cand), lt, lq, accept);
      accepted += accept;
      rate = static_cast<double>(accepted) / (g + 1);
      printblock_(g, printevery, "beta1", beta, "MH rate", rate);
      if (g >= n0) {
        const int j = g - n0;
        betam.col(j) = beta;
        ltm(j) = lt;
        lqm(j) = lq;
      }
    }
  }
  inplace_trans(betam);
  vec betast = mean(betam, 0).t();

  const double loglik = likpoiss_(y, X, offset, betast);
  const double priorbeta = pdfmvn1_(betast, b0, B0inv);
  const double lpistar = loglik + priorbeta;
  const double lqstar = T.logprop(betast);
  // away from beta* to m fresh proposal draws, drawn in turn and evaluated
  // together in stretches as in the chain; towards beta* from each retained
  // draw, from the stored densities
  mat D(k, m);
  for (int i = 0; i < m; ++i) {
    checkinterrupt_();
    D.col(i) = T.draw();
  }
  rowvec num(m), den(m), w;
  for (int i0 = 0; i0 < m; i0 += stretch) {
    checkinterrupt_();
    const int i1 = std::min(m, i0 + stretch);
    const vec ll = T.logliks(D.cols(i0, i1 - 1));
    for (int i = i0; i < i1; ++i) {
      num(i) = alphaq_(ltm(i), lpistar, lqm(i), lqstar);
      const vec c = D.col(i);
      den(i) = alphaq_(lpistar, ll(i - i0) + T.logprior(c), lqstar, T.logprop(c));
    }
  }
  const double postbeta = (lqstar + pdfavg_(num, w)) - pdfavg_(den, w);
  const double logmarg = (priorbeta + loglik) - postbeta;

  Rcpp::List out;
  out["betam"] = betam;
  out["betast"] = betast;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["postbeta"] = postbeta;
  out["logmarg"] = logmarg;
  out["rate"] = rate;
  return out;
}
