#include "zuk/common.h"
// Simulated annealing for the mode of the stochastic-volatility state-space
// likelihood: stages of falling temperature and growing length, each move
// shifting one random coordinate by a normal step whose size adapts to the
// acceptance rate of the stage before.
#include "zuk/logvariance/logvariance.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

#include <climits>
#include <cmath>

using namespace arma;

namespace {

// A whole number (or an infinity) as an int, clamped to the int range.
int clampint_(double x) {
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

// The number of stages: the reductions by tfac that bring T0 down to 0.01,
// capped at nstages when those many already get there, and at least
// d/2 + 3 (rounded) for a theta of d elements.
int stagecount_(double T0, double tfac, int nstages, uword d) {
  const double top = std::log(0.01) - std::log(T0);
  const double q = top / std::log(tfac);
  if (std::isnan(top) || !(tfac > 0.0) || (std::isnan(q) && top != 0.0))
    Rcpp::stop("saregsv: the number of stages is not a number (T0 = %s, tfac = %s): "
               "T0 must not be negative and tfac must be positive",
               fmtnum_(T0).c_str(), fmtnum_(tfac).c_str());
  // T0 = 0.01 needs no reduction, whatever tfac (also tfac = 1, where the
  // quotient is 0/0); tfac = 1 otherwise gives an infinite quotient
  int J1 = top == 0.0 ? 0 : clampint_(std::round(q));
  if (J1 >= nstages) {
    const double Tend = std::exp(std::log(T0) + nstages * std::log(tfac));
    if (!(Tend > 0.01)) J1 = nstages;
  }
  const int K = static_cast<int>(std::round(d / 2.0 + 3.0));
  return std::max(J1, K);
}

}  // namespace

vec saregsv(vec theta, vec ystar, mat Mix, double T0, double tfac, double L0, int nstages) {
  const uword d = theta.n_elem;
  const int J = stagecount_(T0, tfac, nstages, d);
  // every stage makes trunc(L0 + 5 i) moves, which must be an int
  if (!(L0 >= static_cast<double>(INT_MIN)) ||
      !(L0 + 5.0 * (J - 1.0) <= static_cast<double>(INT_MAX)))
    Rcpp::stop("saregsv: the stage lengths L0, L0 + 5, ... must fit an int "
               "(L0 = %s over %d stages)", fmtnum_(L0).c_str(), J);
  // From a start where the log-likelihood is NaN or +Inf no proposal is ever
  // better or accepted, and the start would come back as if it were the
  // mode. A start at -Inf is fine: every finite proposal improves on it.
  double fcur = svfilter_(theta, ystar, Mix), fbest = fcur;
  if (std::isnan(fcur) || fcur == datum::inf)
    Rcpp::stop("saregsv: the objective at the start point is NaN or Inf (got %s): "
               "no proposal can improve on it, so the search cannot move from it",
               fmtnum_(fcur).c_str());
  rngchain_ rng;
  vec cur = theta, best = theta;
  double step = 1.0, T = T0, len = L0;
  int rejected = 0;  // in a row, across stages
  for (int i = 0; i < J; ++i) {
    if (i > 0) {
      T *= tfac;
      len += 5.0;
    }
    const int moves = static_cast<int>(len);
    int accepted = 0;
    for (int g = 0; g < moves; ++g) {
      checkinterrupt_();
      vec prop = cur;
      const uword k = static_cast<uword>(std::ceil(rndu_() * d)) - 1;
      prop(k) = cur(k) + rnorma() / step;
      const double fprop = svfilter_(prop, ystar, Mix);
      if (fprop > fbest) {
        best = prop;
        fbest = fprop;
      }
      const double delta = fprop - fcur;
      const double w = delta > 1e-5 ? 1.0 : std::exp(delta / T);
      if (rndu_() < w) {
        cur = std::move(prop);
        fcur = fprop;
        ++accepted;
        rejected = 0;
      } else if (++rejected > 100) {
        return best;
      }
    }
    // Steps grow when most moves pass and shrink when few do, by a factor
    // that is 1 at the rates 0.7 and 0.3 and 3 at the rates 1 and 0; a stage
    // without moves (rate 0/0) leaves them.
    const double rate = static_cast<double>(accepted) / moves;
    if (rate > 0.7)
      step /= 1.0 + 2.0 * (rate - 0.7) / 0.3;
    else if (rate < 0.3)
      step *= 1.0 + 2.0 * (0.3 - rate) / 0.3;
    // a stage of no moves looks too, as every other loop does
    checkinterrupt_();
  }
  return best;
}
