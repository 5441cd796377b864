#include "zuk/common.h"
// The tailored independence Metropolis-Hastings step for the parameters of
// the stochastic-volatility state space, and the reduced-run term of the
// posterior-ordinate estimate at a fixed point. Target: the Kalman-filter
// likelihood times a normal prior; proposal: a multivariate t.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

#include <algorithm>
#include <cmath>

using namespace arma;

namespace {

// The two parts of the log target at x: likelihood and prior.
struct svtarget_ {
  const vec& ystar;
  const mat& Mix;
  const vec& theta0;
  const mat& Theta0inv;
  double operator()(const vec& x) const { return svfilter_(x, ystar, Mix); }
  double prior(const vec& x) const { return pdfmvn1(x, theta0, Theta0inv); }
};

// The acceptance probability min(1, exp(x)) of a move whose log ratio is x.
// A ratio that is not a number (the target or the proposal density of the
// destination is NaN) gives 0, as the accept-reject step rejects such a
// candidate: a minimum that skipped the NaN would report a certain move.
double accprob_(double x) {
  if (std::isnan(x)) return 0.0;
  return std::min(1.0, std::exp(x));
}

// The proposal must be a multivariate t: a degrees of freedom that is not
// positive and finite draws NaN candidates, and an indefinite Vinv gives a
// density that is not the proposal's. Checked before any draw, along with the
// prior precision, whose general log-determinant would otherwise still give a
// number and a wrong decision. A NaN in the proposal's centre, as in the
// current or evaluation point, makes every density NaN, and the chain would
// stall without a word.
void checkmhargs_(const mat& Theta0inv, const mat& Vinv, double nu, const vec& thetahat) {
  checkpd_(Theta0inv, "Theta0inv", "prior precision");
  checkpd_(Vinv, "Vinv", "proposal precision");
  checkdf_(vec({nu}), "nu");
  checkfinite_(thetahat, "thetahat");
}

}  // namespace

Rcpp::List mhregsv(vec ystar, mat Mix, vec theta, vec theta0, mat Theta0inv, vec thetahat,
                   mat V, mat Vinv, double nu, vec thetastar, int flag) {
  checkmhargs_(Theta0inv, Vinv, nu, thetahat);
  checkfinite_(theta, "theta");
  // read only for the ordinate term
  if (flag != 0) checkfinite_(thetastar, "thetastar");
  rngchain_ rng;
  const svtarget_ lik{ystar, Mix, theta0, Theta0inv};
  vec x = rmvta(nu, thetahat, V);
  const double llx = lik(x), llt = lik(theta);
  const double lpx = llx + lik.prior(x), lpt = llt + lik.prior(theta);
  const double lqt = pdfmvt1(theta, thetahat, Vinv, nu), lqx = pdfmvt1(x, thetahat, Vinv, nu);
  double lt = 0.0, lqk = 0.0;
  int acc = 0;
  const vec kept = mhstep_(x, theta, lpx, lpt, lqt, lqx, lt, lqk, acc);
  // three unnamed places first; the named elements are appended after them
  Rcpp::List out(3);
  out["theta"] = kept;
  out["accept"] = acc;
  if (flag != 0) {
    const double lls = lik(thetastar);
    const double lps = lls + lik.prior(thetastar);
    const double lqs = pdfmvt1(thetastar, thetahat, Vinv, nu);
    out["aq"] = std::exp(lqs) * accprob_(lps - lt + lqk - lqs);
  }
  return out;
}

double rstregsv(vec ystar, mat Mix, vec thetastar, vec theta0, mat Theta0inv, vec thetahat,
                mat V, mat Vinv, double nu) {
  checkmhargs_(Theta0inv, Vinv, nu, thetahat);
  checkfinite_(thetastar, "thetastar");
  rngchain_ rng;
  const svtarget_ lik{ystar, Mix, theta0, Theta0inv};
  const vec x = rmvta(nu, thetahat, V);
  const double llx = lik(x), lls = lik(thetastar);
  const double lpx = llx + lik.prior(x), lps = lls + lik.prior(thetastar);
  const double lqs = pdfmvt1(thetastar, thetahat, Vinv, nu), lqx = pdfmvt1(x, thetahat, Vinv, nu);
  return accprob_(lpx + lqs - lps - lqx);
}
