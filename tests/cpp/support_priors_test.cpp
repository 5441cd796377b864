// Prior hyper-parameters from moments and back.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

// Mean and standard deviation of an R density by numerical integration.
static void rmoments(const std::string& dens, double& m, double& sd) {
  // Moments of a density on (0, inf) by numerical integration.
  reval("f <- function(x) " + dens +
        "; m1 <- integrate(function(x) x * f(x), 0, Inf, rel.tol = 1e-11)$value;"
        "m2 <- integrate(function(x) x^2 * f(x), 0, Inf, rel.tol = 1e-11)$value");
  m = rnum("m1");
  sd = std::sqrt(rnum("m2 - m1^2"));
}

TEST(SupportPriors, InverseGammaAndGammaReproduceTheMoments) {
  double nu, m, sd;
  // Shape nu/2 = 3 and rate delta/2 = 2 give mean 2 / (3 - 1) = 1 and variance 1 / (3 - 2) = 1.
  EXPECT_EQ(paramig_(1, 1, nu), 4);
  EXPECT_EQ(nu, 6);
  for (auto ms : {std::pair<double, double>{1, 1}, {0.3, 0.1}, {5, 2}}) {
    double delta = paramig_(ms.first, ms.second, nu);
    rset("a", nu / 2);
    rset("s", delta / 2);
    // The inverse gamma density is the gamma density of 1/x times the Jacobian 1/x^2.
    rmoments("dgamma(1 / x, a, rate = s) / x^2", m, sd);
    EXPECT_NEAR(m, ms.first, 1e-7 * ms.first);
    EXPECT_NEAR(sd, ms.second, 1e-6 * ms.second);
    // igammsd_ inverts the map: it returns the mean and writes the standard deviation.
    EXPECT_NEAR(igammsd_(nu, delta, sd), ms.first, 1e-12 * ms.first);
    EXPECT_NEAR(sd, ms.second, 1e-12 * ms.second);
  }
  // Gamma with shape 4 and rate 2: mean 2 and variance 4/4 = 1.
  EXPECT_EQ(paramg_(2, 1, nu), 4);
  EXPECT_EQ(nu, 8);
  EXPECT_EQ(gammsd_(8, 4, sd), 2);
  EXPECT_EQ(sd, 1);
  double delta = paramg_(0.7, 0.4, nu);
  rset("a", nu / 2);
  rset("r", delta / 2);
  rmoments("dgamma(x, a, rate = r)", m, sd);
  EXPECT_NEAR(m, 0.7, 1e-8);
  EXPECT_NEAR(sd, 0.4, 1e-7);

  vec mv = {2, 0.7, 10}, sv = {1, 0.4, 3}, nuv, sdv;
  // Elementwise vector forms: paramgv_ returns the deltas and writes the nus.
  vec dv = paramgv_(mv, sv, nuv);
  EXPECT_EQ(nuv.n_elem, 3u);
  EXPECT_EQ(nuv(0), 8);
  EXPECT_EQ(dv(0), 4);
  vec back = gammsdv_(nuv, dv, sdv);
  EXPECT_TRUE(approx_equal(back, mv, "reldiff", 1e-14));
  EXPECT_TRUE(approx_equal(sdv, sv, "reldiff", 1e-14));
  EXPECT_THROW(paramgv_(mv, vec{1, 2}, nuv), std::logic_error);
  EXPECT_THROW(gammsdv_(mv, vec{1, 2}, nuv), std::logic_error);
}

TEST(SupportPriors, IgammsdAdvisoryLines) {
  double sd = -1;
  testing::internal::CaptureStdout();
  // nu/2 = 2: the mean 2 / (2 - 1) = 2 exists, but no standard deviation does, so sd keeps its -1
  // and a message is printed.
  double m = igammsd_(4, 4, sd);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m, 2);
  EXPECT_EQ(sd, -1);
  EXPECT_EQ(out, "the std. dev does not exist for nu/2 <= 2\n");
  testing::internal::CaptureStdout();
  // nu/2 = 1: the mean is NaN and both messages print, mean first.
  m = igammsd_(2, 4, sd);
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::isnan(m));
  EXPECT_EQ(out, "the mean does not exist for nu/2 <= 1\nthe std. dev does not exist for nu/2 <= 2\n");
  testing::internal::CaptureStdout();
  // nu/2 = 3: both moments exist and nothing is printed.
  igammsd_(6, 4, sd);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SupportPriors, DirichletAndWishart) {
  vec sd;
  // Worked: alpha sums to 4, giving means alpha/4. The variance is a(4 - a) / (16 * 5), which is
  // 3/80 for a = 1 and 1/20 for a = 2.
  vec m = diricms_(vec{1, 1, 2}, sd);
  EXPECT_TRUE(approx_equal(m, vec{0.25, 0.25, 0.5}, "absdiff", 1e-15));
  EXPECT_TRUE(approx_equal(sd, vec{std::sqrt(3.0 / 80), std::sqrt(3.0 / 80), std::sqrt(1.0 / 20)},
                           "absdiff", 1e-15));
  // the marginals of a Dirichlet are beta: check against R's beta moments
  vec alpha = {0.5, 2, 3.5};
  m = diricms_(alpha, sd);
  for (int i = 0; i < 3; ++i) {
    rset("a", alpha(i));
    // alpha sums to 6, so component i is Beta(a, 6 - a).
    double mi = rnum("integrate(function(x) x * dbeta(x, a, 6 - a), 0, 1, rel.tol = 1e-12)$value");
    double vi = rnum("integrate(function(x) x^2 * dbeta(x, a, 6 - a), 0, 1, rel.tol = 1e-12)$value") - mi * mi;
    EXPECT_NEAR(m(i), mi, 1e-8);
    EXPECT_NEAR(sd(i), std::sqrt(vi), 1e-7);
  }

  // R0 = inv(Sigma) / (nu - d - 1): for nu = 5 and d = 2 that is I / 2.
  EXPECT_TRUE(approx_equal(paramwish_(5, eye(2, 2)), 0.5 * eye(2, 2), "absdiff", 1e-15));
  // E[inverse of a Wishart(nu, R0) draw] = Sigma
  mat Sigma = {{2, 0.5}, {0.5, 1}};
  mat R0 = paramwish_(7, Sigma);
  EXPECT_TRUE(approx_equal(inv(R0) / (7 - 2 - 1), Sigma, "reldiff", 1e-12));
  // nu = 3 with d = 2 makes nu - d - 1 = 0, which raises a runtime_error.
  EXPECT_THROW(paramwish_(3, eye(2, 2)), std::runtime_error);
  EXPECT_THROW(paramwish_(5, mat(2, 3, fill::ones)), std::logic_error);
}
