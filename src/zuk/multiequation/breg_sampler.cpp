#include "zuk/common.h"
// Multivariate regression Y = X B + E with Gaussian or Student-t rows of E:
// Gibbs chains over B and the error precision (and the mixing weights of the
// t errors), and the log marginal likelihood by the posterior-ordinate
// identity at the componentwise posterior median.
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <cmath>
#include <optional>

using namespace arma;

namespace {

// The coefficient full conditional: P = B0inv + kron(Siginv, XtX), filled
// block by block into the caller's buffer, and r = B0ib0 + vec(XtY Siginv).
void bregprec(const mat& XtY, const mat& XtX, const mat& Siginv,
              const surchain_& c, mat& P, vec& r) {
  const uword k = XtX.n_rows, d = Siginv.n_rows;
  P = c.B0inv;
  for (uword b = 0; b < d; ++b)
    for (uword a = 0; a < d; ++a)
      P.submat(a * k, b * k, a * k + k - 1, b * k + k - 1) += Siginv(a, b) * XtX;
  r = c.B0ib0 + vectorise(XtY * Siginv);
}

// vec(B) drawn from its full conditional, and B in the caller's k x d buffer.
void bregdraw(const mat& XtY, const mat& XtX, const mat& Siginv,
              const surchain_& c, mat& P, vec& r, mat& U, vec& mean, vec& beta,
              mat& B) {
  bregprec(XtY, XtX, Siginv, c, P, r);
  normcond_(P, r, U, mean);
  beta = normdraw_(U, mean);
  std::copy(beta.begin(), beta.end(), B.begin());
}

// The weighted cross-products of a Student-t chain: X' diag(w^2) X and
// X' diag(w^2) Y, through the buffers Xw and Yw.
void bregcross(const mat& Y, const mat& X, const vec& w, mat& Xw, mat& Yw,
               mat& XtX, mat& XtY) {
  Xw = X;
  Xw.each_col() %= w;
  Yw = Y;
  Yw.each_col() %= w;
  XtX = Xw.t() * Xw;
  XtY = Xw.t() * Yw;
}

Rcpp::List bregchain(const char* who, const mat& Y, int n, int d, const mat& X,
                     int k, const vec& b0, const mat& B0, double nu0,
                     const mat& Omega0, bool t, double nu, double printevery,
                     int n0, int m) {
  const rngchain_ rng;
  checkcounts_(n0, m);
  // the t chain's coefficient ordinate runs m iterations, as the main run
  checkretained_(m);
  checkcount_(n, "n", 1);
  checkcount_(d, "d", 1);
  checkcount_(k, "k", 1);
  // n enters the degrees of freedom of the precision: an n other than the
  // number of observations would give a wrong posterior without a sign
  if (Y.n_rows != static_cast<uword>(n) || Y.n_cols != static_cast<uword>(d))
    Rcpp::stop("%s: Y must be n x d = %d x %d (one row per observation), not %d x %d",
               who, n, d, Y.n_rows, Y.n_cols);
  if (X.n_rows != static_cast<uword>(n) || X.n_cols != static_cast<uword>(k))
    Rcpp::stop("%s: X must be n x k = %d x %d (one row per observation), not %d x %d",
               who, n, k, X.n_rows, X.n_cols);
  checkfinite_(Y, "Y");
  checkfinite_(X, "X");
  if (t) checkdf_(vec{nu}, "nu");
  const int kd = k * d;
  surchain_ c = surchain0_(b0, B0, nu0, Omega0, kd, d, m);

  // the design never changes: the Gaussian chain needs only its
  // cross-products, and the t chain starts from least squares
  const mat XtX = X.t() * X;
  const mat XtY = X.t() * Y;
  mat B(k, d, fill::zeros);
  if (t && !solve(B, XtX, XtY, solve_opts::no_approx))
    Rcpp::stop("%s: X'X is singular, so the least-squares start of B does not exist", who);
  mat Siginv = rndw_(nu0, c.R0);
  // the Bartlett draw takes a fractional degrees of freedom as it stands
  const double df = n + nu0;

  mat P(kd, kd), U, E(n, d), Ew, S, Xw, Yw, XtXw, XtYw;
  vec r, mean, beta, vechS, w;
  double nu1 = 0.0;
  // Gaussian errors: the residual cross-product at any B follows from the
  // one at a fixed Bhat (see rescross_), so that an iteration does not pass
  // over the observations. Bhat, the conditional mean given the start
  // precision, lies near the posterior, which keeps every term of the size
  // of S itself rather than of Y'Y.
  mat Bhat(k, d);
  std::optional<rescross_> rss;
  if (t) {
    E = Y - X * B;
  } else {
    bregprec(XtY, XtX, Siginv, c, P, r);
    normcond_(P, r, U, mean);
    std::copy(mean.begin(), mean.end(), Bhat.begin());
    rss.emplace(Y, X, XtX, Bhat);
  }
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    if (t) {
      w = lamdraw_(E, Siginv, nu);
      bregcross(Y, X, w, Xw, Yw, XtXw, XtYw);
      bregdraw(XtYw, XtXw, Siginv, c, P, r, U, mean, beta, B);
      E = Y - X * B;
      // w_i e_i are the rows of Yw - Xw B
      Ew = E;
      Ew.each_col() %= w;
      S = Ew.t() * Ew;
    } else {
      bregdraw(XtY, XtX, Siginv, c, P, r, U, mean, beta, B);
      // the direct pass where the short form would cancel
      if (!rss->at(B, S)) {
        E = Y - X * B;
        S = E.t() * E;
      }
    }
    Siginv = rndw_(df, ominvsurecond_(S, n, nu0, c.R0inv, nu1, vechS));
    surkeep_(c, g, n0, printevery, beta, Siginv, vechS);
  }

  vec betastar;
  mat Siginvstar;
  surpoint_(c, betastar, Siginvstar);
  const mat Bstar = reshape(betastar, k, d);
  rowvec w1;
  const double postomegainv =
      surpostomega_(c, Siginvstar, static_cast<double>(n) + nu0, w1);
  if (!t) {
    // exact: the coefficient ordinate needs no reduced run
    bregprec(XtY, XtX, Siginvstar, c, P, r);
    normcond_(P, r, U, mean);
    const double postbeta = normord_(U, mean, betastar);
    const double loglik = likmvr_(Y, X, Bstar, Siginvstar);
    return surout_(c, betastar, Siginvstar, loglik, postbeta, postomegainv, mat(w1));
  }
  // the coefficient ordinate given Siginvstar averages over the weights, in
  // a run that continues from the last B
  rowvec lb(static_cast<uword>(m));
  for (int j = 0; j < m; ++j) {
    checkinterrupt_();
    w = lamdraw_(E, Siginvstar, nu);
    bregcross(Y, X, w, Xw, Yw, XtXw, XtYw);
    bregdraw(XtYw, XtXw, Siginvstar, c, P, r, U, mean, beta, B);
    lb(j) = normord_(U, mean, betastar);
    E = Y - X * B;
  }
  rowvec w2;
  const double postbeta = pdfavg_(lb, w2);
  const double loglik = likmvrt_(Y, X, Bstar, Siginvstar, nu);
  return surout_(c, betastar, Siginvstar, loglik, postbeta, postomegainv,
                 join_cols(w1, w2));
}

}  // namespace

Rcpp::List gaussBreg_(const mat& Y, int n, int d, const mat& X, int k,
                      const vec& b0, const mat& B0, double nu0, mat Omega0,
                      double printevery, int n0, int m) {
  return bregchain("gaussBreg_", Y, n, d, X, k, b0, B0, nu0, Omega0, false, 0.0,
                   printevery, n0, m);
}

Rcpp::List tBreg_(const mat& Y, int n, int d, const mat& X, int k,
                  const vec& b0, const mat& B0, double nu0, mat Omega0,
                  double nu, double printevery, int n0, int m) {
  return bregchain("tBreg_", Y, n, d, X, k, b0, B0, nu0, Omega0, true, nu,
                   printevery, n0, m);
}
