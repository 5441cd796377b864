#include "zuk/common.h"
// Forward filtering, backward sampling of the log volatilities: the Kalman
// filter's moments forward, then one normal per state from the last back to
// the first.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

#include <cmath>

using namespace arma;

Rcpp::List hgenregsv(vec ystar, mat Mix, vec theta) {
  rngchain_ rng;
  const svparam_ p = svparam_from_(theta);
  mat mom;
  svfilter_(theta, ystar, Mix, nullptr, &mom);
  const vec a = mom.col(0), m = mom.col(1), R = mom.col(2), P = mom.col(3);
  // five unnamed places first, then the named elements appended after them
  Rcpp::List out(5);
  out["ht1tv"] = a;
  out["httv"] = m;
  out["omsqt1tv"] = R;
  out["omsqttv"] = P;
  const uword n = ystar.n_elem;
  vec h(n, fill::zeros);
  // with n = 0 the last state does not exist: the normal is drawn and the
  // bounds error follows
  const double z = rndn_();
  h(n - 1) = m(n - 1) + std::sqrt(P(n - 1)) * z;
  for (uword t = n - 1; t-- > 0;) {
    const double zt = rndn_();
    const double J = p.phi * P(t) / R(t + 1);
    h(t) = m(t) + J * (h(t + 1) - a(t + 1)) + zt * std::sqrt(P(t) - P(t) * p.phi * J);
  }
  out["htv"] = h;
  return out;
}
