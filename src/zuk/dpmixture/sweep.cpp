#include "zuk/common.h"
// The Polya-urn reallocation sweep: each observation in turn, given all the
// others, joins an existing cluster with weight (its size) x (the normal
// density of its residual under the cluster's precision), or opens a new one
// with weight alpha x (the Student-t density of its residual, the base measure
// integrated out). Cluster values stay fixed during the sweep; a new cluster
// draws its value on the spot.
#include "zuk/dpmixture/dpmixture.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <cmath>
#include <vector>

using namespace arma;

vec sregdpgen_(vec y, vec xb, double tau2, vec lam, double nu, double alpha,
               vec& capN, ivec& S) {
  checkdf_(vec{tau2}, "tau2");
  checkdf_(vec{nu}, "nu");
  checkdf_(vec{alpha}, "alpha");
  if (xb.n_elem != y.n_elem)
    Rcpp::stop("xb must have the length of y (%d), not %d", (int)y.n_elem,
               (int)xb.n_elem);
  // the sweep visits every observation by its label; a lam of another length
  // would leave observations without one or clusters without observations
  if (lam.n_elem != y.n_elem)
    Rcpp::stop("lam must have the length of y (%d), not %d", (int)y.n_elem,
               (int)lam.n_elem);
  vec e = y - xb;
  const uword n = e.n_elem;
  if (n == 0) {
    capN.reset();
    S.reset();
    return e;
  }

  vec counts0;
  ivec labels;
  const vec values0 = matuniq_(lam, counts0, labels);
  const double invtau2 = 1.0 / tau2;

  // Every observation can open at most one cluster, so the working arrays are
  // sized once for the largest possible number of clusters.
  const uword Kmax = values0.n_elem + n;
  std::vector<double> counts(Kmax), cfac(Kmax), value(Kmax), p(Kmax + 1);
  uword K = values0.n_elem;
  // the normal density of residual e under cluster precision v/tau2 is
  // cfac * exp(-e^2 v/(2 tau2)), cfac = sqrt(v/(2 pi tau2))
  auto setcluster = [&](uword j, double val, double count) {
    value[j] = val;
    counts[j] = count;
    cfac[j] = std::sqrt(val * invtau2 / (2.0 * datum::pi));
  };
  for (uword j = 0; j < K; ++j) setcluster(j, values0(j), counts0(j));

  const double v = static_cast<double>(n) + alpha - 1.0;
  const double fnew = alpha / v;
  const double h = (nu + 1.0) / 2.0;
  const double c0 = lngamma_(h) - lngamma_(nu / 2.0) - 0.5 * std::log(nu * datum::pi) +
                    0.5 * std::log(invtau2);

  clusterpace_ pace;
  for (uword i = 0; i < n; ++i) {
    pace.weigh(K);
    const uword j0 = labels(i) - 1;
    if (counts[j0] >= 1.0) counts[j0] -= 1.0;
    const double e2 = e(i) * e(i) * invtau2;
    p[0] = fnew * std::exp(c0 - h * std::log(1.0 + e2 / nu));
    double total = p[0];
    for (uword j = 0; j < K; ++j) {
      // an emptied cluster has weight 0 whatever its density
      p[j + 1] = counts[j] > 0.0
                     ? counts[j] / v * (cfac[j] * std::exp(-0.5 * e2 * value[j]))
                     : 0.0;
      total += p[j + 1];
    }
    const uword c = dpmpick_(p, K, total);
    if (c >= 1) {
      counts[c - 1] += 1.0;
      labels(i) = static_cast<int>(c);
    } else {
      setcluster(K, 2.0 * rndg_(h) / (e2 + nu), 1.0);
      ++K;
      labels(i) = static_cast<int>(K);
    }
  }

  matuniq_(labels, capN, S);
  return e;
}

Rcpp::List sregdpgen(vec y, vec xb, double tau2, vec lam, double nu,
                     double alpha) {
  const rngchain_ rng;
  checkfinite_(y, "y");
  checkfinite_(xb, "xb");
  // a precision multiplier that is not positive and finite gives the sweep
  // NaN probabilities, which it would silently read as new clusters
  checkdf_(lam, "lam");
  vec capN;
  ivec S;
  vec e = sregdpgen_(std::move(y), std::move(xb), tau2, std::move(lam), nu,
                     alpha, capN, S);
  Rcpp::List out;
  out["e"] = e;
  out["S1"] = S;
  out["capN1"] = capN;
  return out;
}
