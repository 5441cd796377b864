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
  int nt;  // threads of the likelihood pass

  poisstarget(const vec& y, const mat& X_, const vec& offset_, const vec& b0_,
              const mat& B0inv, double nu_, const vec& mu_, const mat& V,
              const mat& Vinv)
      : X(X_), offset(offset_), b0(b0_), nu(nu_), mu(mu_) {
    // the likelihood pass below indexes the data directly
    if (y.n_elem != X.n_rows || offset.n_elem != X.n_rows)
      Rcpp::stop("y (%d), offset (%d) and the rows of X (%d) must agree in length",
                 (int)y.n_elem, (int)offset.n_elem, (int)X.n_rows);
    if (mu.n_elem != X.n_cols)
      Rcpp::stop("the proposal location has %d entries for %d columns of X",
                 (int)mu.n_elem, (int)X.n_cols);
    eta.set_size(X.n_rows);
    nt = nthreads_(X.n_rows);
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
  // and one exp per observation, in a buffer allocated once. The
  // observations are split into blocks short enough for their part of the
  // buffer to stay in cache while the columns are added; the blocks run on
  // up to nt threads, each term is formed in the same order whatever the
  // count, and the sum is taken afterwards on this thread in observation
  // order, so the result does not depend on the thread count.
  double loglik(const vec& b) const {
    const uword n = X.n_rows, k = X.n_cols;
    if (b.n_elem != k)
      Rcpp::stop("the coefficient vector has %d entries for %d columns of X",
                 (int)b.n_elem, (int)k);
    double* e = eta.memptr();
    const double* off = offset.memptr();
    const double* bp = b.memptr();
    const uword block = 512, nb = (n + block - 1) / block;
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
    for (uword q = 0; q < nb; ++q) {
      const uword i0 = q * block, i1 = std::min(n, i0 + block);
      std::copy(off + i0, off + i1, e + i0);
      for (uword j = 0; j < k; ++j) {
        const double bj = bp[j];
        const double* x = X.colptr(j);
        for (uword i = i0; i < i1; ++i) e[i] += x[i] * bj;
      }
      for (uword i = i0; i < i1; ++i) e[i] = std::exp(e[i]);
    }
    double s = 0.0;
    for (uword i = 0; i < n; ++i) s += e[i];
    return dot(Xty, b) + yoff - s - lfact;
  }
  double logpost(const vec& b) const { return loglik(b) + pdfmvn1a_(b, b0, R0); }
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

}  // namespace

double likpoiss_(const vec& y, const mat& X, const vec& offset, const vec& beta) {
  vec eta = X * beta + offset;
  return accu(y % eta - exp(eta) - lngamma_(mat(y + 1.0)));
}

double alphaq_(double lpia, double lpib, double lqa, double lqb) {
  return std::min(0.0, (lpib + lqa) - lpia - lqb);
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
  // the ordinate averages need at least one retained draw
  checkcount_(m, "m", 1);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(offset, "offset");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  // a t proposal without positive finite degrees of freedom draws NaN
  // candidates: every step would reject and the ordinate would be NaN
  checkdf_(vec{nu}, "nu");
  const int k = X.n_cols;
  mat B0inv = inv(B0);
  teskreg mode = betanewtpoiss_(y, X, offset, b0, B0inv);
  const poisstarget T(y, X, offset, b0, B0inv, nu, mode.mu, mode.V, mode.Vinv);

  vec beta = mode.mu;
  double lt = T.logpost(beta), lq = T.logprop(beta);
  int accepted = 0;
  double rate = 0.0;
  mat betam(k, m, fill::zeros);
  rowvec ltm(m, fill::zeros), lqm(m, fill::zeros);
  for (int g = 0; g < n0 + m; ++g) {
    int accept = 0;
    beta = T.step(beta, lt, lq, accept);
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
  inplace_trans(betam);
  vec betast = mean(betam, 0).t();

  const double loglik = likpoiss_(y, X, offset, betast);
  const double priorbeta = pdfmvn1_(betast, b0, B0inv);
  const double lpistar = loglik + priorbeta;
  const double lqstar = T.logprop(betast);
  // towards beta* from each retained draw, from the stored densities
  rowvec num(m), den(m), w;
  for (int j = 0; j < m; ++j) num(j) = alphaq_(ltm(j), lpistar, lqm(j), lqstar);
  // away from beta* to m fresh proposal draws
  for (int i = 0; i < m; ++i) den(i) = T.awayfrom(lpistar, lqstar);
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
