#include "zuk/common.h"
// Cluster precisions given the labels: with the base measure Gamma(nu/2, rate
// nu/2) and residuals e_i ~ N(0, tau2/lambda_j) in cluster j, lambda_j has the
// full conditional Gamma((n_j + nu)/2, rate (s_j + nu)/2), s_j the sum of
// e_i^2/tau2 over the cluster.
#include "zuk/dpmixture/dpmixture.h"
#include "zuk/distributions/distributions.h"
#include <cmath>

using namespace arma;

rowvec regdplamgen_(vec e, double tau2, ivec S, vec, double nu, vec& lam,
                    vec& sqrtlam, vec& invsqrtlam) {
  // a label per residual: a shorter S would leave observations without a
  // precision, a longer one point past the residuals
  if (S.n_elem != e.n_elem)
    Rcpp::stop("S must have the length of e (%d), not %d", (int)e.n_elem,
               (int)S.n_elem);
  const uword n = e.n_elem;
  const int K = S.max();
  rowvec lamstar(K > 0 ? K : 0, fill::zeros);
  vec nj(lamstar.n_elem, fill::zeros), sj(lamstar.n_elem, fill::zeros);
  // one pass in observation order, so each cluster's sum runs over its
  // members in ascending order
  for (uword i = 0; i < n; ++i) {
    if (S(i) < 1) continue;
    const uword j = S(i) - 1;
    nj(j) += 1.0;
    sj(j) += e(i) * e(i) / tau2;
  }
  for (uword j = 0; j < lamstar.n_elem; ++j)
    lamstar(j) = rndg_((nj(j) + nu) * 0.5) / ((sj(j) + nu) * 0.5);
  // a label below 1 belongs to no cluster and keeps the multiplier 0
  lam.zeros(n);
  for (uword i = 0; i < n; ++i)
    if (S(i) >= 1) lam(i) = lamstar(S(i) - 1);
  sqrtlam = sqrt(lam);
  invsqrtlam = 1.0 / sqrtlam;
  return lamstar;
}
