#include "zuk/common.h"
// Change-point regression sampler: a Gibbs chain over the regime path
// (forward filtering, backward sampling), the regime coefficients, the regime
// variances and the staying probabilities; then the log marginal likelihood by
// the posterior-ordinate identity at the posterior means, with a reduced run
// for the coefficient ordinate (variances fixed) and one for the transition
// ordinate (variances and coefficients fixed).
//
// The log-likelihood at the evaluation point is that of the chain not
// conditioned on ending in regime r, while the ordinates belong to the chain
// that does end there: logmarg is log p(y, s_n = r) - log Pr(s_n = r | y) at
// the evaluation point, which exceeds log p(y, s_n = r) by that filtered
// log probability (zero when the data leave no doubt about the last regime).
#include "zuk/changepoint/changepoint.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <cmath>
#include <iostream>

using namespace arma;

namespace {

void stage_(const char* message) { std::cout << message << std::endl; }

// The lines after iteration i of the main run: the matrices as the library
// prints them, each followed by an empty line.
void printstate_(int i, const mat& Beta, const vec& s2, const mat& P) {
  std::cout << "this is g " << i << std::endl;
  std::cout << "this is Beta" << std::endl << Beta << std::endl;
  std::cout << "this is s2" << std::endl << s2 << std::endl;
  std::cout << "this is P" << std::endl << P << std::endl;
  printend_();
}

void printreduced_(int i, double printevery, const char* which) {
  if (!printnow_(i - 1, printevery)) return;
  std::cout << "this is g in " << which << " reduced run " << i << std::endl;
  printend_();
}

// Everything the chain cannot run on, before anything runs: a path needs at
// least one observation per regime, the standard error needs more draws than
// lags, and the normal prior of the coefficients and the Beta priors of the
// staying probabilities must be proper distributions.
void checkargs_(const vec& y, const mat& X, int r, const vec& b0, const mat& B0,
                double s2mean, double s2sd, const mat& P0, int n0, int m) {
  checkcounts_(n0, m);
  checkretained_(m);
  checkcount_(r, "nregimes", 1);
  const int n = static_cast<int>(y.n_elem);
  if (r > n)
    Rcpp::stop("nregimes must not exceed the number of observations (%d regimes, %d observations)",
               r, n);
  if (X.n_rows != y.n_elem)
    Rcpp::stop("X must have one row per element of y (%d rows, %d elements)",
               static_cast<int>(X.n_rows), n);
  const int k = static_cast<int>(X.n_cols);
  checkcolumns_(X, "X");
  if (b0.n_elem != X.n_cols || B0.n_rows != X.n_cols || B0.n_cols != X.n_cols)
    Rcpp::stop("b0 must have %d elements and B0 must be %d x %d, one per column of X", k, k, k);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkpd_(B0, "B0", "prior covariance");
  checkvarprior_(s2mean, s2sd);
  if (r > 1 && (P0.n_rows < static_cast<uword>(r) || P0.n_cols < static_cast<uword>(r)))
    Rcpp::stop("P0 must be at least %d x %d: regime j's staying probability has the prior "
               "Beta(P0[j, j], P0[j, j + 1])", r, r);
  for (int j = 0; j + 1 < r; ++j) {
    const double a = P0(j, j), b = P0(j, j + 1);
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b))
      Rcpp::stop("P0[%d, %d] and P0[%d, %d] must be positive and finite (got %s and %s)", j + 1,
                 j + 1, j + 1, j + 2, fmtnum_(a).c_str(), fmtnum_(b).c_str());
  }
}

}  // namespace

Rcpp::List gaussregchange_(vec y, mat X, int nregimes, vec b0, mat B0,
                           double s2mean, double s2sd, mat P0,
                           double printevery, int n0, int m) {
  const rngchain_ rng;
  checkargs_(y, X, nregimes, b0, B0, s2mean, s2sd, P0, n0, m);
  const int r = nregimes;
  const uword n = y.n_elem, k = X.n_cols;
  const mat B0inv = inv(B0);
  const vec B0ib0 = B0inv * b0;
  // the backward pass forms each regime's cross-products from the columns of
  // X', which are contiguous
  const mat Xt = X.t();

  mat betam(k * r, m, fill::zeros), s2m(r, m, fill::zeros);
  mat pm(2 * (r - 1), m, fill::zeros), nu1m(r, m, fill::zeros), d1m(r, m, fill::zeros);
  mat Psum(n, r, fill::zeros), taum(n, r - 1, fill::zeros);

  mat Beta = b0 * ones_(1, r);
  vec s2 = ones_(r, 1) * s2mean;
  mat P = eye_(r);
  for (int j = 0; j + 1 < r; ++j) {
    P(j, j) = 0.9;
    P(j, j + 1) = 0.1;
  }
  stage_(" starting MCMC iterations ... ");
  double nu0 = 0.0;
  const double d0 = paramig_(s2mean, s2sd, nu0);

  // chain state, overwritten in place
  mat F, Ps(n, r), Bnew, Pnew;
  const mat Punread(r, r, fill::zeros);  // not read with flag 0
  uvec sizes(r), starts, ends;
  ivec path;
  vec e(n), s2new, nu1(r), d1(r);
  regimecross_ xc;
  double ord = 0.0;

  for (int i = 1; i <= n0 + m; ++i) {
    checkinterrupt_();
    regimefilter_(regimedens_(y, X, Beta, s2, r), P, F);
    sizes.zeros();
    path = sgen_(F, P, Ps, sizes, starts, ends, Xt, y, xc);
    Bnew = bgenchangeregg_(y, Xt, xc, starts, ends, s2, B0ib0, B0inv, r, Beta, 0, ord, e);
    nu1.zeros();
    d1.zeros();
    s2new = s2genchangeregg_(e, sizes, starts, ends, nu0, d0, r, nu1, d1);
    Pnew = pgen_(path, P0, r, Punread, 0, ord);
    if (printnow_(i - 1, printevery)) printstate_(i, Bnew, s2new, Pnew);
    if (i > n0) {
      const int g = i - n0 - 1;
      betam.col(g) = vectorise(Bnew);
      s2m.col(g) = s2new;
      pm.col(g) = vecrP_(Pnew, r);
      Psum += Ps;
      savetaum(taum, ends, r);
      nu1m.col(g) = nu1;
      d1m.col(g) = d1;
    }
    std::swap(Beta, Bnew);
    std::swap(s2, s2new);
    std::swap(P, Pnew);
  }

  const mat Betast = reshape(mean(betam, 1), k, r);
  const vec s2st = mean(s2m, 1);
  const mat Pst = xpndP_(mean(pm, 1), r);
  const mat Psm = Psum / static_cast<double>(m);
  const mat taust = taum / static_cast<double>(m);
  stage_(" finished MCMC iterations ... ");

  // variance ordinate, Rao-Blackwellised over the main run
  mat W(3, m, fill::zeros);
  rowvec lx(m, fill::zeros), w;
  for (int j = 0; j < r; ++j) lx += pdfig1r_(s2st(j), 0.5 * nu1m.row(j), 0.5 * d1m.row(j));
  const double posts2 = pdfavg_(lx, w);
  W.row(0) = w;
  stage_(" starting reduced runs ... ");

  // coefficient ordinate: variances held at s2st
  rowvec lb(m, fill::zeros);
  for (int i = 1; i <= m; ++i) {
    checkinterrupt_();
    regimefilter_(regimedens_(y, X, Beta, s2st, r), P, F);
    sizes.zeros();
    path = sgen_(F, P, Ps, sizes, starts, ends, Xt, y, xc);
    Bnew = bgenchangeregg_(y, Xt, xc, starts, ends, s2st, B0ib0, B0inv, r, Betast, 1, lb(i - 1),
                           e);
    Pnew = pgen_(path, P0, r, Pst, 0, ord);
    printreduced_(i, printevery, "first");
    std::swap(Beta, Bnew);
    std::swap(P, Pnew);
  }
  const double postbeta = pdfavg_(lb, w);
  W.row(1) = w;

  // transition ordinate: coefficients and variances held, so the regime
  // densities are formed once
  const mat Lst = regimedens_(y, X, Betast, s2st, r);
  rowvec lp(m, fill::zeros);
  for (int i = 1; i <= m; ++i) {
    checkinterrupt_();
    regimefilter_(Lst, P, F);
    sizes.zeros();
    path = sgen_(F, P, Ps, sizes, starts, ends);
    Pnew = pgen_(path, P0, r, Pst, 1, lp(i - 1));
    printreduced_(i, printevery, "second");
    std::swap(P, Pnew);
  }
  const double postp = pdfavg_(lp, w);
  W.row(2) = w;
  stage_(" finished reduced runs ... ");

  mat Fst(n, r, fill::zeros);
  const double loglik = loglikchangeregg_(y, X, Betast, s2st, Pst, mat(n, r, fill::zeros), r, Fst);
  double priorbeta = 0.0, priors2 = 0.0, priorp = 0.0;
  for (int j = 0; j < r; ++j) {
    priorbeta += pdfmvn1_(Betast.col(j), b0, B0inv);
    priors2 += pdfig1_(s2st(j), nu0 / 2.0, d0 / 2.0);
  }
  for (int j = 0; j + 1 < r; ++j)
    priorp += pdfdir_(vec{Pst(j, j), Pst(j, j + 1)}, vec{P0(j, j), P0(j, j + 1)});
  const double logmarg = loglik + priorbeta + priors2 + priorp - posts2 - postbeta - postp;
  const double nse = margnse_(W, 20);
  stage_(" computations finished ... ");
  stage_(" preparing output ... ");

  Rcpp::List out;
  out["betam"] = mat(betam.t());
  out["Betast"] = Betast;
  out["s2m"] = mat(s2m.t());
  out["s2st"] = mat(s2st);
  out["pcapm"] = mat(pm.t());
  out["Pst"] = Pst;
  out["Ps"] = Psm;
  out["taust"] = taust;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["priors2"] = priors2;
  out["priorp"] = priorp;
  out["postbeta"] = postbeta;
  out["posts2"] = posts2;
  out["postp"] = postp;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
  return out;
}
