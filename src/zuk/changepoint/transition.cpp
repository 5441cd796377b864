#include "zuk/common.h"
// The transition-probability block: the staying probabilities are
// conditionally independent Betas given the regime path.
#include "zuk/changepoint/changepoint.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

// A count of regimes below one would size the matrices from a negative int.
static void checkregimes_(int r) {
  if (r < 1) Rcpp::stop("the number of regimes must be at least 1 (got %d)", r);
}

mat switchg(const ivec& s, int r) {
  checkregimes_(r);
  mat N(r, r, fill::zeros);
  for (uword t = 0; t + 1 < s.n_elem; ++t) N(s(t) - 1, s(t + 1) - 1) += 1.0;
  return N;
}

mat pgen_(const ivec& s, const mat& P0, int r, const mat& Pstar, int flag,
          double& ord) {
  checkregimes_(r);
  mat P(r, r, fill::zeros);
  P(r - 1, r - 1) = 1.0;
  const mat N = switchg(s, r);
  ord = 0.0;
  for (int j = 0; j + 1 < r; ++j) {
    const double a = P0(j, j) + N(j, j), b = P0(j, j + 1) + N(j, j + 1);
    const double p = rndb_(a, b);
    // drawn first, so the flag never changes the random numbers
    if (flag == 1) ord += pdfdir_(vec{Pstar(j, j), Pstar(j, j + 1)}, vec{a, b});
    P(j, j) = p;
    P(j, j + 1) = 1.0 - p;
  }
  return P;
}

vec vecrP_(const mat& P, int r) {
  checkregimes_(r);
  vec v(2 * (r - 1));
  for (int j = 0; j + 1 < r; ++j) {
    v(2 * j) = P(j, j);
    v(2 * j + 1) = P(j, j + 1);
  }
  return v;
}

mat xpndP_(const vec& v, int r) {
  checkregimes_(r);
  mat P = eye_(r);
  if (r > 1 && v.n_elem < static_cast<uword>(2 * (r - 1)))
    Rcpp::stop("a packed transition vector of %d regimes needs %d entries", r, 2 * (r - 1));
  for (int j = 0; j + 1 < r; ++j) {
    P(j, j) = v(2 * j);
    P(j, j + 1) = v(2 * j + 1);
  }
  return P;
}
