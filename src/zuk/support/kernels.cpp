// Log-likelihoods of the regression models at one parameter point.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

// ---- univariate regression -------------------------------------------------

double likreg_(vec y, mat X, vec beta, double s2) {
  vec mu = X * beta;
  return accu(pdfnor1_(y, mu, s2));
}

double likregv_(vec y, mat X, vec beta, vec s2v) {
  vec mu = X * beta;
  return accu(pdfnor1_(y, mu, s2v));
}

double likreg1_(vec y, mat X, vec beta, double h) {
  vec mu = X * beta;
  return accu(pdfnor11_(y, mu, h));
}

double likregt_(vec y, mat X, vec beta, double s2, double nu) {
  vec mu = X * beta;
  return accu(pdft1_(y, mu, s2, nu));
}

double likregtv_(vec y, mat X, vec beta, vec s2v, double nu) {
  vec mu = X * beta;
  return accu(pdft1vvv_(y, mu, s2v, nu));
}

double likreg_(vec y1, vec y2, mat X1, mat X2, vec beta, double s2_1,
               double s2_2) {
  return likreg_(y1, X1, beta, s2_1) + likreg_(y2, X2, beta, s2_2);
}

double likregt_(vec y1, vec y2, mat X1, mat X2, vec beta, double s2_1,
                double s2_2, double nu) {
  return likregt_(y1, X1, beta, s2_1, nu) + likregt_(y2, X2, beta, s2_2, nu);
}

// ---- binary regression -----------------------------------------------------

double lnlinkp_(double eta, double nu, bool upper) {
  // P(link <= eta) on the log scale (upper: P(link > eta)), for the
  // probit link when nu is infinite and the Student-t link otherwise.
  int lower = upper ? 0 : 1;
  if (std::isinf(nu) && nu > 0) return R::pnorm(eta, 0.0, 1.0, lower, 1);
  return R::pt(eta, nu, lower, 1);
}

// Sum of log(y p + (1 - y)(1 - p)). 1 - p carries the rounding of p, about
// 1e-16, as an absolute error: at eta = 8 its log is off by 0.07, and where it
// rounds to 0 the log is -Inf. Below 1e-4 (an error of at most 1e-12 in the
// log) the term is taken on the log scale of the selected tail instead; every
// other term is unchanged.
static double likbin(const vec& y, const mat& p, const vec& eta, double nu) {
  const double tailmin = 1e-4;
  vec l = y % p + (1.0 - y) % (1.0 - p);
  vec ll = log(l);
  for (uword i = 0; i < ll.n_elem; ++i)
    if (l(i) < tailmin && (y(i) == 0.0 || y(i) == 1.0))
      ll(i) = lnlinkp_(eta(i), nu, y(i) == 0.0);
  return accu(ll);
}

double likbinprob_(vec y, mat X, vec beta) {
  vec eta = X * beta;
  return likbin(y, cdfn_(mat(eta)), eta, datum::inf);
}

double likbinregt_(vec y, mat X, vec beta, double nu) {
  vec eta = X * beta;
  return likbin(y, cdft_(mat(eta), nu), eta, nu);
}

double likbinprobl_(vec y, mat X, vec beta) {
  vec eta = X * beta;
  vec u = y % eta;
  vec ll = log(exp(u) / (1.0 + exp(eta)));
  // Both exponentials overflow (NaN) or the denominator alone does (-Inf)
  // for a large linear predictor; those terms are recomputed as
  // u - log(1 + exp(eta)) without overflow.
  for (uword i = 0; i < ll.n_elem; ++i)
    if (!std::isfinite(ll(i)) && std::isfinite(eta(i)))
      ll(i) = u(i) - (eta(i) > 0 ? eta(i) + std::log1p(std::exp(-eta(i)))
                                 : std::log1p(std::exp(eta(i))));
  return accu(ll);
}

mat likbinproblgradhess_(vec y, mat X, vec beta, mat& V) {
  vec eta = X * beta;
  vec p = 1.0 / (1.0 + exp(-eta));
  mat score = X.t() * (y - p);
  vec w = p % (1.0 - p);
  mat WX = X.each_col() % w;
  mat I = X.t() * WX;
  // V keeps its value when the inverse fails
  mat Vi = inv_sympd(I);
  V = std::move(Vi);
  return score;
}
