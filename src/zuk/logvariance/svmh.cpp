#include "zuk/common.h"
// The tailored independence Metropolis-Hastings step for the parameters of
// the stochastic-volatility state space, and the reduced-run term of the
// posterior-ordinate estimate at a fixed point. Target: the Kalman-filter
// likelihood times a normal prior; proposal: a multivariate t.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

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

// min(1, exp(x)) as the smaller element of (1, exp(x)).
double capone_(double x) { return vec({1.0, std::exp(x)}).min(); }

}  // namespace

Rcpp::List mhregsv(vec ystar, mat Mix, vec theta, vec theta0, mat Theta0inv, vec thetahat,
                   mat V, mat Vinv, double nu, vec thetastar, int flag) {
  // an indefinite prior precision describes no prior, yet its general
  // log-determinant would still give a number and a wrong decision
  checkpd_(Theta0inv, "Theta0inv", "prior precision");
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
    out["aq"] = std::exp(lqs) * capone_(lps - lt + lqk - lqs);
  }
  return out;
}

double rstregsv(vec ystar, mat Mix, vec thetastar, vec theta0, mat Theta0inv, vec thetahat,
                mat V, mat Vinv, double nu) {
  checkpd_(Theta0inv, "Theta0inv", "prior precision");
  rngchain_ rng;
  const svtarget_ lik{ystar, Mix, theta0, Theta0inv};
  const vec x = rmvta(nu, thetahat, V);
  const double llx = lik(x), lls = lik(thetastar);
  const double lpx = llx + lik.prior(x), lps = lls + lik.prior(thetastar);
  const double lqs = pdfmvt1(thetastar, thetahat, Vinv, nu), lqx = pdfmvt1(x, thetahat, Vinv, nu);
  return capone_(lpx + lqs - lps - lqx);
}
