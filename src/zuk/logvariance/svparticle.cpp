#include "zuk/common.h"
// Auxiliary particle-filter estimates of the stochastic-volatility regression
// likelihood, y_t = x_t'beta + exp(h_t/2) eps_t, with the AR(1) log volatility
// integrated out. Per observation: the increment from a plain forward move of
// the particles; then first-stage weights at the predicted means, 5M
// auxiliary particles resampled by them and moved forward, second-stage
// weights and M new particles. Gaussian and Student-t errors differ only in
// the log density, which is formed from the log variance h itself: the scale
// exp(h/2) underflows below h of about -1490 and overflows above 1419.6, far
// inside the range where the log density is a number (at a zero residual,
// the larger the further down h goes).
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

using namespace arma;

namespace {

const double halflog2pi = 0.9189385332046727, pi = 3.141592653589793;

// Weights from log weights lw, shifted by their maximum so that only an
// observation impossible under every particle loses them all; normalised.
// Where a log density in ld is +Inf (scale 0 at a zero residual) the
// particles of infinite density share all the weight, which the shift would
// leave NaN.
vec normweights_(const vec& ld, const vec& lw) {
  const vec w = ld.max() == datum::inf ? vec(conv_to<vec>::from(ld == datum::inf))
                                       : vec(exp(lw - lw.max()));
  return w / accu(w);
}

// The log density of the residual r under each particle's scale exp(h/2):
// c - h/2 - kernel(lq), lq = log((r/scale)^2) = 2 log|r| - h, c the part
// that depends on neither. At h = -Inf (scale 0) the law is a point mass at
// the location, infinitely dense there and nowhere else; the formula would
// give Inf - Inf.
template <class Kernel>
vec logdensh_(double r, const vec& h, double c, const Kernel& kernel) {
  const double lr2 = 2.0 * std::log(std::fabs(r));  // -Inf at r = 0
  vec l(h.n_elem);
  for (uword j = 0; j < h.n_elem; ++j) {
    const double hj = h(j);
    l(j) = hj == -datum::inf ? (r == 0.0 ? datum::inf : -datum::inf)
                             : (c - hj / 2.0) - kernel(lr2 - hj);
  }
  return l;
}

// For each entry of pos, one uniform U and the first j with U < C(j) (C the
// cumulative weights, not decreasing), found by bisection: the position a
// scan from the front finds, in log time. C.n_elem when there is none.
void positions_(const vec& C, uvec& pos) {
  const double* b = C.memptr();
  const double* e = b + C.n_elem;
  for (uword i = 0; i < pos.n_elem; ++i)
    pos(i) = static_cast<uword>(std::upper_bound(b, e, rndu_()) - b);
}

template <class Dens>
double pfilter_(const vec& beta, const vec& theta, const vec& y, const mat& X, int M,
                const Dens& logdens) {
  const vec xb = X * beta;
  const svparam_ p = svparam_from_(theta);
  checkcount_(M, "M");
  // 5M auxiliary particles are drawn with an int count
  if (M > INT_MAX / 5) Rcpp::stop("M must be at most %d (got %d)", INT_MAX / 5, M);
  rngchain_ rng;
  const double sig = std::sqrt(p.s2);
  const uword m = static_cast<uword>(M), m5 = 5 * m;
  vec h = p.mu + std::sqrt(p.s2 / (1.0 - p.phi * p.phi)) * rnorma(M);
  vec pred(m), aux(m5), G(m5);
  uvec pos1(m5), pos2(m);
  double total = 0.0;
  for (uword t = 0; t < y.n_elem; ++t) {
    checkinterrupt_();
    const double rt = y(t) - xb(t);
    const auto dens = [&](const vec& hs) { return logdens(rt, hs); };
    pred = p.mu + p.phi * (h - p.mu);
    const vec l1 = dens(pred + sig * rnorma(M));
    // the log of the average density, shifted by the largest
    if (m == 0) throw std::logic_error("mean(): object has no elements");
    const double top = l1.max();
    const double inc = std::isinf(top) ? top : top + std::log(mean(exp(l1 - top)));
    const vec l2 = dens(pred);
    const vec g = normweights_(l2, l2);
    positions_(cumsum(g), pos1);
    for (uword k = 0; k < m5; ++k) {
      const bool found = pos1(k) < m;
      aux(k) = found ? pred(pos1(k)) : 0.0;
      G(k) = found ? g(pos1(k)) : 0.0;
    }
    aux += sig * rnorma(static_cast<int>(m5));
    const vec l3 = dens(aux);
    const vec w = normweights_(l3, l3 - log(G));
    positions_(cumsum(w), pos2);
    for (uword j = 0; j < m; ++j) h(j) = pos2(j) < m5 ? aux(pos2(j)) : 0.0;
    // an observation impossible under every particle makes the data
    // impossible, also beside one that a particle at scale 0 made
    // infinitely likely, where the sum would be NaN
    total = total == -datum::inf || inc == -datum::inf ? -datum::inf : total + inc;
  }
  return total;
}

// A missing or infinite value in the data, the coefficients or theta would
// leave every weight of some observation NaN, and the estimate would come
// back as -Inf or NaN as if the data were impossible under the model. The
// filter runs over the elements of y, so rows of X beyond them would be
// left out without a word.
void checkpfargs_(const vec& beta, const vec& theta, const vec& y, const mat& X) {
  checkfinite_(beta, "beta");
  checkfinite_(theta, "theta");
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkshape_(X, y.n_elem, X.n_cols, "X", "one row per element of y");
}

}  // namespace

double likregsv(vec beta, vec theta, vec y, mat X, int M) {
  checkpfargs_(beta, theta, y, X);
  return pfilter_(beta, theta, y, X, M, [](double r, const vec& h) {
    return logdensh_(r, h, -halflog2pi, [](double lq) { return 0.5 * std::exp(lq); });
  });
}

double likregtsv(vec beta, vec theta, vec y, mat X, double nu, int M) {
  checkpfargs_(beta, theta, y, X);
  // a non-positive or infinite nu describes no Student-t: every density NaN
  checkdf_(vec({nu}), "nu");
  const double k = (nu + 1.0) / 2.0, lognu = std::log(nu);
  const double c = lngamma(k) - lngamma(nu / 2.0) - 0.5 * std::log(nu * pi);
  return pfilter_(beta, theta, y, X, M, [=](double r, const vec& h) {
    return logdensh_(r, h, c, [=](double lq) {
      // log(1 + q) with q = (r/scale)^2/nu; where q overflows, log q itself
      // (the 1 is lost to rounding long before)
      const double q = std::exp(lq) / nu;
      return k * (std::isinf(q) ? lq - lognu : std::log(1.0 + q));
    });
  });
}
