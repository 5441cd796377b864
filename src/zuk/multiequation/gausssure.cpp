// The Gaussian SUR sampler: beta given Ominv, then Ominv given beta, and the
// log marginal likelihood by the posterior-ordinate identity at the
// componentwise posterior median.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/regression/regression.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <R_ext/BLAS.h>

using namespace arma;

namespace {

// The coefficient block with its draw: the conditional precision is factored
// once and that factor serves both the mean and the draw. A precision that
// does not factor takes the general route, so that its failure reads as
// before.
void betasuredraw(const mat& XX, const mat& Xy, const mat& Ominv,
                  const vec& B0ib0, const mat& B0inv, mat& P, mat& U,
                  vec& bmean, vec& beta) {
  const vec w = vectorise(Ominv);
  P = reshape(XX * w, Xy.n_rows, Xy.n_rows);
  P += B0inv;
  P = 0.5 * (P + P.t());
  if (!chol(U, P)) {
    const mat P1 = betasureupdatem_(XX, Xy, Ominv, B0ib0, B0inv, bmean);
    beta = rndmvn1_(bmean, P1);
    return;
  }
  const vec rhs = B0ib0 + Xy * w;
  // a factor of a positive definite matrix has no zero on its diagonal, so
  // the condition estimates of the solves would only cost time
  bmean = solve(trimatu(U), solve(trimatl(U.t()), rhs, solve_opts::fast),
                solve_opts::fast);
  beta = bmean + solve(trimatu(U), rndn_(static_cast<int>(bmean.n_elem)),
                       solve_opts::fast);
}

// The Wishart ordinates at one point for many scales: the point's factor and
// the normalising constant do not change with the scale. A scale or point
// that does not factor is handed to pdfwish1_, whose error it then raises.
rowvec wishords(const mat& x, const mat& R0inv, const mat& vechSm, double nu) {
  const uword m = vechSm.n_cols;
  rowvec l(m);
  const int p = static_cast<int>(x.n_rows);
  mat Ux;
  const mat xs = (x + x.t()) / 2.0;
  if (p == 1 || !chol(Ux, xs)) {
    for (uword j = 0; j < m; ++j) l(j) = pdfwish1_(x, R0inv + xpnd_(vechSm.col(j)), nu);
    return l;
  }
  const double h = nu / 2.0;
  const double c = -h * p * 0.6931471805599453 - lnmgamma_(p, h) +
                   ((nu - p - 1.0) / 2.0) * lndet1_(Ux);
  mat S, US;
  for (uword j = 0; j < m; ++j) {
    S = R0inv + xpnd_(vechSm.col(j));
    S = (S + S.t()) / 2.0;
    if (!chol(US, S)) {
      l(j) = pdfwish1_(x, R0inv + xpnd_(vechSm.col(j)), nu);
      continue;
    }
    l(j) = c + h * lndet1_(US) - 0.5 * accu(xs % S);
  }
  return l;
}

}  // namespace

Rcpp::List gausssure1_(const vec& y, int n, const mat& X, int k, const vec& b0,
                       const mat& B0, double nu0, mat Omega0,
                       double printevery, int n0, int m) {
  // The equation count is len(y)/n: n = 0 would stop R with a division
  // fault, and a remainder would shift every observation after the first.
  if (n <= 0) Rcpp::stop("gausssure1_: n must be a positive number of observations (got %d)", n);
  if (y.n_elem == 0 || y.n_elem % static_cast<uword>(n) != 0)
    Rcpp::stop("gausssure1_: the length of y (%d) is not a positive multiple of n (%d)",
               y.n_elem, n);
  const int d = static_cast<int>(y.n_elem / static_cast<uword>(n));
  if (X.n_rows != y.n_elem)
    Rcpp::stop("gausssure1_: X has %d rows, but n d = %d (one row per response)",
               X.n_rows, y.n_elem);
  checkcounts_(n0, m);
  // without a retained draw there is no evaluation point
  if (m == 0) Rcpp::stop("gausssure1_: m must be positive (got 0)");
  const int v = static_cast<int>((d + 1) * d * 0.5);
  const int c = static_cast<int>((d - 1) * d * 0.5);

  const mat B0inv = inv_sympd(B0);
  const vec B0ib0 = B0inv * b0;
  const mat R0 = paramwish_(nu0, Omega0);
  const mat R0inv = inv_sympd(R0);

  mat betam(k, m, fill::zeros), ominvm(v, m, fill::zeros);
  mat omegam(v, m, fill::zeros), vechSm(v, m, fill::zeros);
  mat corrm(c, m, fill::zeros);

  const rngchain_ rng;

  mat Ominv = rndw_(nu0, R0);
  // Only Ominv changes between calls of the coefficient block: the
  // cross-products of the equations are taken once, so that an iteration's
  // coefficient block does not pass over the n observations.
  mat Xy;
  const mat XX = surcross_(y, n, X, d, Xy);
  // Each equation's residuals need only the columns its rows use: a SUR
  // design is mostly structural zeros.
  field<mat> Xe;
  field<vec> ye;
  sureqs_(y, n, X, d, Xe, ye);
  field<uvec> used(d);
  for (int a = 0; a < d; ++a) {
    used(a) = find(any(Xe(a) != 0.0, 0));
    Xe(a) = Xe(a).cols(used(a));
  }
  mat E(n, d);
  // the fitted values of an equation go to one buffer reused by every
  // iteration, by the same product as Xe(a) * beta.elem(used(a))
  vec fit(static_cast<uword>(n));
  field<vec> bsub(d);

  vec bmean, beta, vechS;
  mat P, U;
  double nu1 = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    betasuredraw(XX, Xy, Ominv, B0ib0, B0inv, P, U, bmean, beta);
    for (int a = 0; a < d; ++a) {
      bsub(a) = beta.elem(used(a));
      const int nr = static_cast<int>(Xe(a).n_rows), nc = static_cast<int>(Xe(a).n_cols);
      const double one = 1.0, zero = 0.0;
      const int inc = 1;
      if (nc == 0) fit.zeros();
      else
        F77_CALL(dgemv)("N", &nr, &nc, &one, Xe(a).memptr(), &nr, bsub(a).memptr(), &inc,
                        &zero, fit.memptr(), &inc FCONE);
      E.col(a) = ye(a) - fit;
    }
    const mat R1 = ominvsurecond_(E.t() * E, n, nu0, R0inv, nu1, vechS);
    Ominv = rndw_(nu1, R1);
    const mat Omega = inv_sympd(Ominv);
    if (printnow_(g, printevery)) {
      printg_(g);
      printitem_("beta", beta);
      printitem_("omega", vech_(Omega));
      printend_();
    }
    if (g >= n0) {
      const int j = g - n0;
      betam.col(j) = beta;
      ominvm.col(j) = vech_(Ominv);
      omegam.col(j) = vech_(Omega);
      corrm.col(j) = vech1(covtocorr_(Omega, d));
      vechSm.col(j) = vechS;
    }
  }

  const vec betastar = median(betam, 1);
  const mat Ominvstar = xpnd_(median(ominvm, 1));
  const mat Omegastar = inv_sympd(Ominvstar);

  rowvec lordw = wishords(Ominvstar, R0inv, vechSm, static_cast<double>(n) + nu0);
  rowvec w;
  const double postomegainv = pdfavg_(lordw, w);
  vec bmeanstar;
  const mat Pstar = betasureupdatem_(XX, Xy, Ominvstar, B0ib0, B0inv, bmeanstar);
  const double postbeta = pdfmvn1_(betastar, bmeanstar, Pstar);
  const double loglik = liksure_(y, n, d, X, betastar, Omegastar);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double prioromegainv = pdfwish1_(Ominvstar, R0inv, nu0);
  const double logmarg =
      ((prioromegainv + priorbeta) + loglik) - (postomegainv + postbeta);
  const double nse = margnse_(mat(w), 20);

  Rcpp::List out;
  out["betam"] = betam;
  out["omegam"] = omegam;
  out["corrm"] = corrm;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["prioromegainv"] = prioromegainv;
  out["R0_"] = R0;
  out["postbeta"] = postbeta;
  out["postomegainv"] = postomegainv;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
  return out;
}
