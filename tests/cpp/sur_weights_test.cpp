// Student-t SUR weight and degrees-of-freedom draws against R's generator.
#include <gtest/gtest.h>
#include <cmath>
#include "zuk/multiequation/multiequation.h"

using namespace arma;

namespace {

// log multivariate t density, precision-type scale P, location 0
double ldmvt(const vec& e, const mat& P, double nu) {
  // Quadratic form e'Pe; log1p keeps log(1 + q/nu) accurate when q/nu is small.
  const double d = e.n_elem, q = as_scalar(e.t() * P * e);
  return std::lgamma((nu + d) / 2) - std::lgamma(nu / 2) - d / 2 * std::log(nu * M_PI) +
         0.5 * log_det_sympd(P) - (nu + d) / 2 * std::log1p(q / nu);
}

}  // namespace

TEST(SurWeights, WeightsAreRsChiSquareDrawsOverTheirRates) {
  const int n = 5, d = 2;
  vec y = {1, 2, -1, 0.5, 3, 1, 0, -2, 1, 1}, xb = {0.5, 1, 0, 0, 2, 2, 1, -1, 0, 1};
  mat Ominv = {{2, 0.5}, {0.5, 1}};
  const double nu = 5;
  Rcpp::RNGScope scope;
  Rcpp::Function("set.seed")(17);
  // The same seed before the routine and before rchisq lines up the draws. Each returned value is
  // sqrt(chisq(d + nu) / (nu + q)), where q is the observation's quadratic form.
  vec sq = lamsuregen_(y, n, d, xb, Ominv, nu);
  Rcpp::Function("set.seed")(17);
  vec c = Rcpp::as<vec>(Rcpp::Function("rchisq")(n, d + nu));
  mat E = reshape(y - xb, d, n);
  for (int i = 0; i < n; ++i) {
    const double q = as_scalar(E.col(i).t() * Ominv * E.col(i));
    EXPECT_NEAR(sq(i), std::sqrt(c(i) / (nu + q)), 1e-12) << i;
  }
  // An observation count that does not match the data must throw.
  EXPECT_THROW(lamsuregen_(y, n + 1, d, xb, Ominv, nu), std::logic_error);
}

TEST(SurWeights, DegreesOfFreedomFollowTheGridPosterior) {
  const int n = 4, d = 2;
  mat X = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {1, 2}, {0, 1}, {2, 1}, {1, 0}};
  vec beta = {0.5, -0.2}, y = {1, 0, 2, 1, 3, -1, 0.5, 1};
  mat Ominv = {{1.5, 0.2}, {0.2, 0.8}};
  // The prior weight of 0 on grid value 5 gives it zero posterior mass, so it can never be drawn.
  vec grid = {2, 5, 10, 30}, prior = {1, 0, 2, 1};
  mat E = reshape(y - X * beta, d, n);
  vec l(4);
  for (int j = 0; j < 4; ++j) {
    l(j) = 0;
    for (int i = 0; i < n; ++i) l(j) += ldmvt(E.col(i), Ominv, grid(j));
  }
  // Subtracting the largest log-likelihood before exp avoids underflow, and the normalisation
  // removes it again.
  vec w = prior % exp(l - l.max());
  w /= accu(w);
  Rcpp::RNGScope scope;
  Rcpp::Function("set.seed")(3);
  vec post;
  double nu = nusuregen_(y, n, d, X, beta, Ominv, grid, prior, post);
  EXPECT_TRUE(approx_equal(post, w, "absdiff", 1e-12));
  Rcpp::Function("set.seed")(3);
  const double u = Rcpp::as<double>(Rcpp::Function("runif")(1));
  // Inverse-CDF pick: the first index whose cumulative weight exceeds u. With w = (0.2, 0, 0.5,
  // 0.3) and u = 0.6, cumsum is (0.2, 0.2, 0.7, 1.0), which picks index 2 and nu = 10.
  const uvec hit = find(u < cumsum(w), 1);
  EXPECT_EQ(nu, grid(hit(0)));
  for (int r = 0; r < 50; ++r)
    EXPECT_NE(nusuregen_(y, n, d, X, beta, Ominv, grid, prior, post), 5.0);
  // A grid of one point is always drawn, and its posterior is 1 whatever the prior weight.
  EXPECT_EQ(nusuregen_(y, n, d, X, beta, Ominv, vec{7}, vec{0.3}, post), 7.0);
  EXPECT_TRUE(approx_equal(post, vec{1}, "absdiff", 0));
}
