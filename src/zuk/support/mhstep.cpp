// The accept/reject decision of a Metropolis-Hastings update.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

vec mhstep_(vec cand, vec cur, double lpcand, double lpcur, double lqcur,
            double lqcand, double& lp, double& lq, int& acc) {
  // The uniform comes first so that every call consumes exactly one draw.
  const double u = rndu_();
  return mhstep_(u, std::move(cand), std::move(cur), lpcand, lpcur, lqcur,
                 lqcand, lp, lq, acc);
}

vec mhstep_(double u, vec cand, vec cur, double lpcand, double lpcur,
            double lqcur, double lqcand, double& lp, double& lq, int& acc) {
  double h = ((lpcand - lpcur) + lqcur) - lqcand;
  // A NaN ratio compares false and so rejects.
  if (std::log(u) <= h) {
    acc = 1;
    lp = lpcand;
    lq = lqcand;
    return cand;
  }
  acc = 0;
  lp = lpcur;
  lq = lqcur;
  return cur;
}
