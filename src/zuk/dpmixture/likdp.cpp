#include "zuk/common.h"
// The likelihood of the Dirichlet-process scale mixture at a fixed point, by
// sequential allocation: a particle visits the observations in a random order
// and allocates each to an existing cluster or a new one, with the cluster
// precisions integrated out, so that every one-step predictive density is a
// Student-t. The product of a particle's predictive densities estimates the
// likelihood without bias.
#include "zuk/dpmixture/dpmixture.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <cmath>
#include <numeric>
#include <vector>

using namespace arma;

rowvec likdp3_(vec y, vec xb, double tau2, double alpha, double nu, int M) {
  checkdf_(vec{tau2}, "tau2");
  checkdf_(vec{nu}, "nu");
  checkdf_(vec{alpha}, "alpha");
  checkcount_(M, "M", 0);
  if (xb.n_elem != y.n_elem)
    Rcpp::stop("xb must have the length of y (%d), not %d", (int)y.n_elem,
               (int)xb.n_elem);
  // no particle: an empty row of estimates, whatever the data
  if (M == 0) return rowvec();
  const uword n = y.n_elem;
  if (n == 0) Rcpp::stop("y must not be empty");

  const vec e = y - xb;
  const double h = (nu + 1.0) / 2.0;
  const double c0 = lngamma_(h) - lngamma_(nu / 2.0) - 0.5 * std::log(nu * datum::pi) -
                    std::log(std::sqrt(tau2));
  // per observation: its scaled square e^2/tau2 and its predictive density in
  // a new cluster, the Student-t level f(e)
  std::vector<double> e2(n), fnew(n);
  for (uword i = 0; i < n; ++i) {
    e2[i] = e(i) * e(i) / tau2;
    fnew[i] = std::exp(c0 - h * std::log(1.0 + e(i) * e(i) / (tau2 * nu)));
  }
  // In a cluster of size nj with sum sj the predictive is a Student-t with
  // nu + nj degrees of freedom and squared scale tau2 (nu + sj)/(nu + nj); its
  // log constant is tab[nj] - log(tau2 (nu + sj))/2, the part that depends on
  // nj alone tabulated once.
  std::vector<double> tab(n + 1);
  for (uword j = 1; j <= n; ++j) {
    const double dj = nu + static_cast<double>(j);
    tab[j] = lngamma_((dj + 1.0) / 2.0) - lngamma_(dj / 2.0) -
             0.5 * std::log(dj * datum::pi) + 0.5 * std::log(dj);
  }

  // work arrays of one particle, sized once for n clusters
  std::vector<uword> perm(n);
  std::vector<double> nj(n), sj(n), cst(n), hj(n), p(n + 1);
  rowvec out(M, fill::zeros);
  for (int m = 0; m < M; ++m) {
    checkinterrupt_();
    // the observations shuffled afresh from index order: for a = n, ..., 1
    // one uniform picks the row that swaps with row a - 1
    std::iota(perm.begin(), perm.end(), uword(0));
    for (uword a = n; a >= 1; --a) {
      const uword hpos = static_cast<uword>(std::ceil(rndu_() * a)) - 1;
      std::swap(perm[hpos], perm[a - 1]);
    }
    uword K = 0;
    double total = 0.0;
    clusterpace_ pace;
    for (uword i = 0; i < n; ++i) {
      pace.weigh(K);
      const uword o = perm[i];
      uword c = 0;
      if (i == 0) {
        total = std::log(fnew[o]);
      } else {
        const double denom = static_cast<double>(i) + alpha;
        p[0] = alpha / denom * fnew[o];
        double u = p[0];
        for (uword j = 0; j < K; ++j) {
          p[j + 1] = nj[j] / denom * std::exp(cst[j] - hj[j] * std::log(1.0 + e2[o] / (nu + sj[j])));
          u += p[j + 1];
        }
        total += std::log(u);
        c = dpmpick_(p, K, u);
      }
      uword j;
      if (c == 0) {
        j = K++;
        nj[j] = 1.0;
        sj[j] = e2[o];
      } else {
        j = c - 1;
        nj[j] += 1.0;
        sj[j] += e2[o];
      }
      const uword size = static_cast<uword>(nj[j]);
      cst[j] = tab[size] - 0.5 * std::log(tau2 * (nu + sj[j]));
      hj[j] = (nu + nj[j] + 1.0) / 2.0;
    }
    out(m) = total;
  }
  return out;
}

rowvec likdpm(vec y, vec xb, double tau2, double alpha, double nu, int M) {
  const rngchain_ rng;
  checkfinite_(y, "y");
  checkfinite_(xb, "xb");
  return likdp3_(std::move(y), std::move(xb), tau2, alpha, nu, M);
}
