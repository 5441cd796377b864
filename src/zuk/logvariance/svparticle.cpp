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

// A time step at a million particles takes seconds, in passes over five
// million auxiliary ones: each pass looks for an interrupt once per block of
// this many particles. The passes of the auxiliary particles work in place,
// in arrays kept across the steps and left unfilled until a pass writes
// them: filling a fresh array of their size costs a good part of a second
// where memory is slow to map.
const uword block = 4096;

// Weights from the log weights in w, shifted by their maximum so that only an
// observation impossible under every particle loses them all; normalised, in
// place. Where a log density in ld is +Inf (scale 0 at a zero residual) the
// particles of infinite density share all the weight, which the shift would
// leave NaN. ld may be w itself.
void normweights_(const vec& ld, vec& w) {
  const uword n = w.n_elem;
  if (ld.max() == datum::inf) {
    for (uword j = 0; j < n; ++j) w(j) = ld(j) == datum::inf ? 1.0 : 0.0;
  } else {
    const double top = w.max();
    for (uword j = 0; j < n; ++j) {
      if (j % block == 0) checkinterrupt_();
      w(j) = std::exp(w(j) - top);
    }
  }
  w /= accu(w);
}

// The cumulative sums of w, in place, summed in the order cumsum() sums.
void runningsum_(vec& w) {
  double acc = 0.0;
  for (uword j = 0; j < w.n_elem; ++j) {
    if (j % block == 0) checkinterrupt_();
    w(j) = acc += w(j);
  }
}

// The log density of the residual r under each particle's scale exp(h/2):
// c - h/2 - kernel(lq), lq = log((r/scale)^2) = 2 log|r| - h, c the part
// that depends on neither. At h = -Inf (scale 0) the law is a point mass at
// the location, infinitely dense there and nowhere else; the formula would
// give Inf - Inf.
template <class Kernel>
vec logdensh_(double r, const vec& h, double c, const Kernel& kernel) {
  const double lr2 = 2.0 * std::log(std::fabs(r));  // -Inf at r = 0
  vec l(h.n_elem, fill::none);
  for (uword j = 0; j < h.n_elem; ++j) {
    if (j % block == 0) checkinterrupt_();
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
  for (uword i = 0; i < pos.n_elem; ++i) {
    if (i % block == 0) checkinterrupt_();
    pos(i) = static_cast<uword>(std::upper_bound(b, e, rndu_()) - b);
  }
}

// n standard normals into z, the very values rnorma(n) gives, drawn a block
// at a time.
void normals_(double* z, uword n) {
  for (uword i = 0; i < n; i += block) {
    checkinterrupt_();
    filln_(z + i, std::min(block, n - i));
  }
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
  // Z holds the normals of a pass, G the auxiliary particles' first-stage
  // weights, then their log weights, weights and cumulative weights
  vec pred(m, fill::none), aux(m5, fill::none), G(m5, fill::none),
      Z(m5, fill::none);
  uvec pos1(m5, fill::none), pos2(m, fill::none);
  normals_(Z.memptr(), m);
  vec h = p.mu + std::sqrt(p.s2 / (1.0 - p.phi * p.phi)) * Z.head(m);
  double total = 0.0;
  for (uword t = 0; t < y.n_elem; ++t) {
    checkinterrupt_();
    const double rt = y(t) - xb(t);
    const auto dens = [&](const vec& hs) { return logdens(rt, hs); };
    pred = p.mu + p.phi * (h - p.mu);
    normals_(Z.memptr(), m);
    const vec l1 = dens(pred + sig * Z.head(m));
    // the log of the average density, shifted by the largest
    if (m == 0) throw std::logic_error("mean(): object has no elements");
    const double top = l1.max();
    const double inc = std::isinf(top) ? top : top + std::log(mean(exp(l1 - top)));
    vec g = dens(pred);
    normweights_(g, g);
    positions_(cumsum(g), pos1);
    for (uword k = 0; k < m5; ++k) {
      if (k % block == 0) checkinterrupt_();
      const bool found = pos1(k) < m;
      aux(k) = found ? pred(pos1(k)) : 0.0;
      G(k) = found ? g(pos1(k)) : 0.0;
    }
    normals_(Z.memptr(), m5);
    aux += sig * Z;
    const vec l3 = dens(aux);
    for (uword k = 0; k < m5; ++k) {
      if (k % block == 0) checkinterrupt_();
      G(k) = l3(k) - std::log(G(k));
    }
    normweights_(l3, G);
    runningsum_(G);
    positions_(G, pos2);
    for (uword j = 0; j < m; ++j) {
      if (j % block == 0) checkinterrupt_();
      h(j) = pos2(j) < m5 ? aux(pos2(j)) : 0.0;
    }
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
