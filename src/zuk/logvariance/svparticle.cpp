#include "zuk/common.h"
// Auxiliary particle-filter estimates of the stochastic-volatility regression
// likelihood, y_t = x_t'beta + exp(h_t/2) eps_t, with the AR(1) log volatility
// integrated out. Per observation: the increment from a plain forward move of
// the particles; then first-stage weights at the predicted means, 5M
// auxiliary particles resampled by them and moved forward, second-stage
// weights and M new particles. Gaussian and Student-t errors differ only in
// the log density.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

using namespace arma;

namespace {

// Weights from log weights, shifted by their maximum so that only an
// observation impossible under every particle loses them all; normalised.
vec normweights_(const vec& lw) {
  const vec w = exp(lw - lw.max());
  return w / accu(w);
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
    const double yt = y(t), xbt = xb(t);
    // A particle far enough below (h under about -1490) has a scale that
    // underflows to 0; the observation then has density 0 under it, where
    // the formula would give -log 0 - Inf = NaN and spoil the average.
    const auto dens = [&](const vec& sd) {
      vec l = logdens(yt, xbt, sd);
      l.elem(find(sd == 0.0)).fill(-datum::inf);
      return l;
    };
    pred = p.mu + p.phi * (h - p.mu);
    const vec l1 = dens(exp((pred + sig * rnorma(M)) / 2.0));
    // the log of the average density, shifted by the largest
    if (m == 0) throw std::logic_error("mean(): object has no elements");
    const double top = l1.max();
    const double inc = top == -datum::inf ? top : top + std::log(mean(exp(l1 - top)));
    const vec g = normweights_(dens(exp(pred / 2.0)));
    positions_(cumsum(g), pos1);
    for (uword k = 0; k < m5; ++k) {
      const bool found = pos1(k) < m;
      aux(k) = found ? pred(pos1(k)) : 0.0;
      G(k) = found ? g(pos1(k)) : 0.0;
    }
    aux += sig * rnorma(static_cast<int>(m5));
    const vec w = normweights_(dens(exp(aux / 2.0)) - log(G));
    positions_(cumsum(w), pos2);
    for (uword j = 0; j < m; ++j) h(j) = pos2(j) < m5 ? aux(pos2(j)) : 0.0;
    total += inc;
  }
  return total;
}

// A missing or infinite value in the data, the coefficients or theta would
// leave every weight of some observation NaN, and the estimate would come
// back as -Inf or NaN as if the data were impossible under the model.
void checkpfargs_(const vec& beta, const vec& theta, const vec& y, const mat& X) {
  checkfinite_(beta, "beta");
  checkfinite_(theta, "theta");
  checkfinite_(y, "y");
  checkfinite_(X, "X");
}

}  // namespace

double likregsv(vec beta, vec theta, vec y, mat X, int M) {
  checkpfargs_(beta, theta, y, X);
  return pfilter_(beta, theta, y, X, M, [](double yt, double xbt, const vec& sd) {
    return pdfnorsd1_(vec(sd.n_elem, fill::value(yt)), vec(sd.n_elem, fill::value(xbt)), sd);
  });
}

double likregtsv(vec beta, vec theta, vec y, mat X, double nu, int M) {
  checkpfargs_(beta, theta, y, X);
  // a non-positive or infinite nu describes no Student-t: every density NaN
  checkdf_(vec({nu}), "nu");
  return pfilter_(beta, theta, y, X, M, [nu](double yt, double xbt, const vec& sd) {
    return pdftsd1_(vec(sd.n_elem, fill::value(yt)), vec(sd.n_elem, fill::value(xbt)), sd, nu);
  });
}
