#include "zuk/common.h"
// The stochastic-volatility state space in its linear Gaussian form: given
// the drawn mixture components, ystar_t = h_t + c_t + N(0, v_t). One Kalman
// filter serves the likelihood, its analytic gradient (derivative recursions
// carried along the filter), the outer-product information and the forward
// pass of the smoothing draw.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

svparam_ svparam_from_(const vec& theta) {
  svparam_ p;
  p.mu = theta(0);
  p.L = std::exp(theta(1));
  p.phi = (p.L - 1.0) / (p.L + 1.0);
  p.s2 = std::exp(2.0 * theta(2));
  return p;
}

double svfilter_(const vec& theta, const vec& ystar, const mat& Mix, mat* scores,
                 mat* moments) {
  const svparam_ p = svparam_from_(theta);
  const double mu = p.mu, phi = p.phi, s2 = p.s2, L = p.L;
  const uword n = ystar.n_elem;
  if (scores) scores->zeros(3, n);
  if (moments) moments->zeros(n, 4);
  double m = mu, P = s2 / (1.0 - phi * phi), ll = 0.0;
  // derivatives with respect to theta of mu, phi and sigma^2 (constant), and
  // of the filtered mean and variance (carried)
  const vec dmu = {1.0, 0.0, 0.0};
  const vec dphi = {0.0, 2.0 * L / ((L + 1.0) * (L + 1.0)), 0.0};
  const vec ds2 = {0.0, 0.0, 2.0 * s2};
  vec dm = dmu;
  vec dP = {0.0, s2 * (L - 1.0) * (L + 1.0) / (4.0 * L),
            s2 * (L + 1.0) * (L + 1.0) / (2.0 * L)};
  for (uword t = 0; t < n; ++t) {
    const double c = Mix(t, 0), v = Mix(t, 1);
    const double a = mu + phi * (m - mu);
    const double R = s2 + phi * phi * P;
    const double F = R + v, sF = std::sqrt(F);
    const double e = ystar(t) - (a + c);
    ll += -0.9189385332046727 - std::log(sF) - 0.5 * ((e / sF) * (e / sF));
    const double K = R / F;
    if (scores) {
      const vec da = (1.0 - phi) * dmu + (m - mu) * dphi + phi * dm;
      const vec dR = (phi * phi) * dP + (2.0 * phi * P) * dphi + ds2;
      scores->col(t) = (e / F) * da - 0.5 * (1.0 / F - (e * e) / (F * F)) * dR;
      dm = da + (e / F) * dR - (K * e / F) * dR - K * da;
      dP = ((1.0 - K) * (1.0 - K)) * dR;
    }
    m = a + K * e;
    P = R * (1.0 - K);
    if (moments) {
      moments->at(t, 0) = a;
      moments->at(t, 1) = m;
      moments->at(t, 2) = R;
      moments->at(t, 3) = P;
    }
  }
  return ll;
}

double loglikregsv(vec theta, vec ystar, mat Mix) { return svfilter_(theta, ystar, Mix); }

vec loglikgradregsv0(vec theta, vec ystar, mat Mix) {
  mat G;
  svfilter_(theta, ystar, Mix, &G);
  return sum(G, 1);
}

mat loglikVinvregsv0(vec theta, vec ystar, mat Mix) {
  mat G;
  svfilter_(theta, ystar, Mix, &G);
  return G * G.t();
}

mat sgenlmx(vec ystar, vec h) {
  rngchain_ rng;
  const mat tab = makemixt_();
  const vec p = tab.col(0), means = tab.col(1), vars = tab.col(2);
  const vec sds = sqrt(vars);
  const ivec labels = regspace<ivec>(0, 9);
  const uword n = ystar.n_elem;
  mat out(n, 2, fill::zeros);
  for (uword t = 0; t < n; ++t) {
    // half a microsecond an observation
    if (t % 1024 == 0) checkinterrupt_();
    const vec q = mixprobs_(pdfnorsd1_(ystar(t), h(t) + means, sds), p);
    // the cumulative search would quietly take component 0 here
    if (!q.is_finite())
      Rcpp::stop("sgenlmx: observation %d has no component probabilities "
                 "(ystar = %s, h = %s must be finite)",
                 static_cast<int>(t) + 1, fmtnum_(ystar(t)).c_str(), fmtnum_(h(t)).c_str());
    const int k = discret1_(labels, q);
    out(t, 0) = means(k);
    out(t, 1) = vars(k);
  }
  return out;
}
