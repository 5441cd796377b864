// The Gaussian SUR sampler: beta given Ominv, then Ominv given beta, and the
// log marginal likelihood by the posterior-ordinate identity at the
// componentwise posterior median.
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/regression/regression.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

using namespace arma;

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

  vec bmean, beta, vechS;
  double nu1 = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    const mat P = betasureupdatem_(XX, Xy, Ominv, B0ib0, B0inv, bmean);
    beta = rndmvn1_(bmean, P);
    for (int a = 0; a < d; ++a) E.col(a) = ye(a) - Xe(a) * beta.elem(used(a));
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

  rowvec lordw(m);
  for (int j = 0; j < m; ++j)
    lordw(j) = pdfwish1_(Ominvstar, R0inv + xpnd_(vechSm.col(j)),
                         static_cast<double>(n) + nu0);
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
