#include "zuk/common.h"
// What the SUR and multivariate-regression chains share: the checks and
// quantities of their priors, the draw stores and progress block, the normal
// coefficient draws from one factorisation, the Student-t weights, and the
// ordinates and result list at the componentwise median.
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <cmath>

using namespace arma;

namespace {

const double log2pi = 1.8378770664093453;

// The factor and mean of N(P^-1 r, P^-1), P replaced by its symmetric part.
// Reversed, the factor is that of J P J (J the order reversal), and every
// vector is carried in reversed order: the upper factor of the covariance is
// then J G^-T J, so that one factorisation gives both forms of the draw.
void normfactor(const mat& P, const vec& r, bool rev, mat& U, vec& mean) {
  mat Ps = 0.5 * (P + P.t());
  vec rr = r;
  if (rev) {
    Ps = fliplr(flipud(Ps));
    rr = flipud(rr);
  }
  U = chol(Ps);
  // a factor of a positive definite matrix has no zero on its diagonal, so
  // the condition estimates of the solves would only cost time
  mean = solve(trimatu(U), solve(trimatl(U.t()), rr, solve_opts::fast),
               solve_opts::fast);
  if (rev) mean = flipud(mean);
}

}  // namespace

void checksurprior_(const vec& b0, const mat& B0, double nu0,
                    const mat& Omega0, int k, int d) {
  checkfinite_(b0, "b0");
  checkfinite_(B0, "B0");
  checkfinite_(Omega0, "Omega0");
  // what a matrix is comes before its size, as in the other samplers: a
  // non-square B0 is no covariance at all
  checkpd_(B0, "B0", "prior covariance");
  checkpd_(Omega0, "Omega0", "prior mean of the error covariance");
  if (b0.n_elem != static_cast<uword>(k))
    Rcpp::stop("b0 must hold one prior mean per coefficient (%d), not %d", k, b0.n_elem);
  if (B0.n_rows != static_cast<uword>(k) || B0.n_cols != static_cast<uword>(k))
    Rcpp::stop("B0 must be %d x %d (one row per coefficient), not %d x %d", k, k,
               B0.n_rows, B0.n_cols);
  if (Omega0.n_rows != static_cast<uword>(d) || Omega0.n_cols != static_cast<uword>(d))
    Rcpp::stop("Omega0 must be %d x %d (one row per equation), not %d x %d", d, d,
               Omega0.n_rows, Omega0.n_cols);
  // the prior mean of Omega is Omega0 only where it exists
  if (!std::isfinite(nu0) || !(nu0 > d + 1.0))
    Rcpp::stop("nu0 must be finite and exceed d + 1 = %d, for the prior mean Omega0 "
               "to exist (got %s)", d + 1, fmtnum_(nu0).c_str());
}

int checksurdata_(const char* who, const vec& y, int n, const mat& X) {
  // The equation count is len(y)/n: n = 0 would stop R with a division
  // fault, and a remainder would shift every observation after the first.
  if (n == NA_INTEGER) Rcpp::stop("%s: n must not be NA", who);
  if (n <= 0) Rcpp::stop("%s: n must be a positive number of observations (got %d)", who, n);
  if (y.n_elem == 0 || y.n_elem % static_cast<uword>(n) != 0)
    Rcpp::stop("%s: the length of y (%d) is not a positive multiple of n (%d)", who,
               y.n_elem, n);
  if (X.n_rows != y.n_elem)
    Rcpp::stop("%s: X has %d rows, but n d = %d (one row per response)", who,
               X.n_rows, y.n_elem);
  return static_cast<int>(y.n_elem / static_cast<uword>(n));
}

surchain_ surchain0_(const vec& b0, const mat& B0, double nu0,
                     const mat& Omega0, int k, int d, int m) {
  checksurprior_(b0, B0, nu0, Omega0, k, d);
  surchain_ c;
  c.b0 = b0;
  c.nu0 = nu0;
  c.B0inv = inv_sympd(B0);
  c.B0ib0 = c.B0inv * b0;
  c.R0 = paramwish_(nu0, Omega0);
  c.R0inv = inv_sympd(c.R0);
  surstores_(c, k, d, m);
  return c;
}

void surstores_(surchain_& c, int k, int d, int m) {
  const uword q = static_cast<uword>((d + 1) * d * 0.5);
  const uword p = static_cast<uword>((d - 1) * d * 0.5);
  const uword um = static_cast<uword>(m);
  c.betam.zeros(static_cast<uword>(k), um);
  c.ominvm.zeros(q, um);
  c.omegam.zeros(q, um);
  c.corrm.zeros(p, um);
  c.vechSm.zeros(q, um);
}

void surkeep_(surchain_& c, int g, int n0, double printevery, const vec& beta,
              const mat& Ominv, const vec& vechS) {
  const mat Omega = inv_sympd(Ominv);
  if (printnow_(g, printevery)) {
    printg_(g);
    printitem_("beta", beta);
    printitem_("omega", vech_(Omega));
    printend_();
  }
  if (g < n0) return;
  const uword j = static_cast<uword>(g - n0);
  c.betam.col(j) = beta;
  c.ominvm.col(j) = vech_(Ominv);
  c.omegam.col(j) = vech_(Omega);
  c.corrm.col(j) = vech1(covtocorr_(Omega, static_cast<int>(Omega.n_rows)));
  c.vechSm.col(j) = vechS;
}

void surpoint_(const surchain_& c, vec& betastar, mat& Ominvstar) {
  betastar = median(c.betam, 1);
  Ominvstar = xpnd_(median(c.ominvm, 1));
}

rowvec pdfwishm_(const mat& x, const mat& R0inv, const mat& vechSm, double nu) {
  const uword m = vechSm.n_cols;
  rowvec l(m);
  const int p = static_cast<int>(x.n_rows);
  mat Ux;
  const mat xs = (x + x.t()) / 2.0;
  // a point or scale that does not factor goes to pdfwish1_, whose error it
  // then raises; one equation has its own closed form there
  if (p == 1 || !chol(Ux, xs)) {
    for (uword j = 0; j < m; ++j) l(j) = pdfwish1_(x, R0inv + xpnd_(vechSm.col(j)), nu);
    return l;
  }
  const double h = nu / 2.0;
  const double c = -h * p * 0.6931471805599453 - lnmgamma_(p, h) +
                   ((nu - p - 1.0) / 2.0) * lndet1_(Ux);
  mat S, US;
  for (uword j = 0; j < m; ++j) {
    checkinterrupt_();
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

double surpostomega_(const surchain_& c, const mat& Ominvstar, double nu1,
                     rowvec& w) {
  return pdfavg_(pdfwishm_(Ominvstar, c.R0inv, c.vechSm, nu1), w);
}

Rcpp::List surout_(const surchain_& c, const vec& betastar,
                   const mat& Ominvstar, double loglik, double postbeta,
                   double postomegainv, const mat& W) {
  const double priorbeta = pdfmvn1_(betastar, c.b0, c.B0inv);
  const double prioromegainv = pdfwish1_(Ominvstar, c.R0inv, c.nu0);
  const double logmarg =
      ((prioromegainv + priorbeta) + loglik) - (postomegainv + postbeta);
  const double nse = margnse_(W, 20);
  Rcpp::List out;
  out["betam"] = c.betam;
  out["omegam"] = c.omegam;
  out["corrm"] = c.corrm;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["prioromegainv"] = prioromegainv;
  out["R0_"] = c.R0;
  out["postbeta"] = postbeta;
  out["postomegainv"] = postomegainv;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
  return out;
}

void normcond_(const mat& P, const vec& r, mat& U, vec& mean) {
  normfactor(P, r, false, U, mean);
}

vec normdraw_(const mat& U, const vec& mean) {
  const vec z = rndn_(static_cast<int>(mean.n_elem));
  return mean + solve(trimatu(U), z, solve_opts::fast);
}

double normord_(const mat& U, const vec& mean, const vec& x) {
  const vec z = U * (x - mean);
  return accu(log(U.diag())) - (x.n_elem / 2.0) * log2pi - 0.5 * dot(z, z);
}

void normcondcov_(const mat& P, const vec& r, mat& G, vec& mean) {
  normfactor(P, r, true, G, mean);
}

vec normdrawcov_(const mat& G, const vec& mean) {
  const vec z = rndn_(static_cast<int>(mean.n_elem));
  return mean + flipud(vec(solve(trimatu(G), flipud(z), solve_opts::fast)));
}

double normordcov_(const mat& G, const vec& mean, const vec& x) {
  return normord_(G, flipud(mean), flipud(x));
}

vec lamdraw_(const mat& E, const mat& Ominv, double nu) {
  const vec q = sum((E * Ominv) % E, 1);
  // drawn after q, so that a size error draws nothing
  const vec c = rndc_(static_cast<int>(E.n_rows), static_cast<double>(E.n_cols) + nu);
  return sqrt(c / (nu + q));
}
