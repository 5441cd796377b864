#include "zuk/common.h"
// The regime filter: forward recursion of the regime chain over the
// observations, and the log-likelihood it yields on the way.
#include "zuk/changepoint/changepoint.h"

#include <cmath>
#include <limits>

using namespace arma;

mat regimedens_(const vec& y, const mat& X, const mat& Beta, const vec& s2,
                int r) {
  if (r < 1) Rcpp::stop("the number of regimes must be at least 1 (got %d)", r);
  if (y.n_elem == 0) Rcpp::stop("the regime filter needs at least one observation");
  if (Beta.n_cols < static_cast<uword>(r) || s2.n_elem < static_cast<uword>(r))
    Rcpp::stop("Beta and s2 must hold at least %d regimes", r);
  if (X.n_rows != y.n_elem) Rcpp::stop("y and X must have the same number of rows");
  // formed in place, every iteration: one constant and one reciprocal per
  // regime instead of a root and a logarithm per observation
  mat L = X * Beta.head_cols(r);
  for (int j = 0; j < r; ++j) {
    const double c = -0.5 * std::log(2.0 * datum::pi * s2(j)), h = 0.5 / s2(j);
    double* l = L.colptr(j);
    for (uword t = 0; t < y.n_elem; ++t) {
      const double z = y[t] - l[t];
      l[t] = c - h * z * z;
    }
  }
  return L;
}

double regimefilter_(const mat& L, const mat& P, mat& F) {
  const uword n = L.n_rows, r = L.n_cols;
  if (n == 0 || r == 0) Rcpp::stop("the regime filter needs at least one observation and one regime");
  if (P.n_rows != r || P.n_cols != r)
    Rcpp::stop("the transition matrix must be %d x %d", static_cast<int>(r), static_cast<int>(r));
  F.set_size(n, r);
  vec pi(r, fill::zeros), w(r);
  pi(0) = 1.0;  // the chain starts in regime 1; P is not applied before it
  // the log-likelihood is the sum of log(C) + M; the C are gathered in a
  // product, folded into the log only before it could underflow, which saves
  // a logarithm per observation
  double loglik = 0.0, prodC = 1.0;
  for (uword t = 0; t < n; ++t) {
    if (t > 0) {
      // only the two diagonals of P can carry the chain
      pi(0) = F(t - 1, 0) * P(0, 0);
      for (uword j = 1; j < r; ++j)
        pi(j) = F(t - 1, j) * P(j, j) + F(t - 1, j - 1) * P(j - 1, j);
    }
    // Scaling by the best reachable regime's density keeps every term at most
    // pi_j: scaling by a fixed regime instead overflows as soon as one
    // observation lies some 38 standard deviations off that regime's line.
    double M = -std::numeric_limits<double>::infinity();
    for (uword j = 0; j < r; ++j)
      if (pi(j) > 0.0 && L(t, j) > M) M = L(t, j);
    if (!std::isfinite(M))
      Rcpp::stop("regime filter: observation %d has no finite density under any regime it can be in",
                 static_cast<int>(t) + 1);
    double C = 0.0;
    for (uword j = 0; j < r; ++j) C += (w(j) = pi(j) > 0.0 ? pi(j) * std::exp(L(t, j) - M) : 0.0);
    if (C < 1e-280) {
      // the best-fitting regime is itself all but unreachable: scale by the
      // largest whole term instead, which costs a logarithm per regime
      M = -std::numeric_limits<double>::infinity();
      for (uword j = 0; j < r; ++j)
        if (pi(j) > 0.0) M = std::max(M, std::log(pi(j)) + L(t, j));
      C = 0.0;
      for (uword j = 0; j < r; ++j)
        C += (w(j) = pi(j) > 0.0 ? std::exp(std::log(pi(j)) + L(t, j) - M) : 0.0);
    }
    for (uword j = 0; j < r; ++j) F(t, j) = w(j) / C;
    loglik += M;
    if (C < 1e-100) {
      loglik += std::log(C);
    } else if ((prodC *= C) < 1e-200) {
      loglik += std::log(prodC);
      prodC = 1.0;
    }
  }
  return loglik + std::log(prodC);
}

// The template only fixes the shape of the filtered probabilities.
static void checktemplate_(const mat& tmpl, uword n, int r) {
  if (tmpl.n_rows != n || tmpl.n_cols != static_cast<uword>(std::max(r, 0)))
    Rcpp::stop("the size template must be %d x %d", static_cast<int>(n), r);
}

mat sfiltregg_(const vec& y, const mat& X, mat Beta, vec s2, mat P, int r,
               const mat& tmpl) {
  checktemplate_(tmpl, y.n_elem, r);
  mat F;
  regimefilter_(regimedens_(y, X, Beta, s2, r), P, F);
  return F;
}

double loglikchangeregg_(const vec& y, const mat& X, mat Beta, vec s2, mat P,
                         mat tmpl, int r, mat& F) {
  checktemplate_(tmpl, y.n_elem, r);
  return regimefilter_(regimedens_(y, X, Beta, s2, r), P, F);
}
