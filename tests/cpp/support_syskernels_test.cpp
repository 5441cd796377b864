// Log-likelihood kernels of seemingly unrelated and multivariate regressions.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

namespace {

// n = 12 observations of d = 2 equations, stacked by observation; the
// residual matrix E (d x n) and its transpose for the multivariate layout.
void surdata() {
  reval("set.seed(41); n <- 12; d <- 2; k <- 3; X <- matrix(rnorm(n * d * k), n * d);"
        "b <- c(1, -0.5, 2); Om <- matrix(c(1.5, 0.4, 0.4, 0.8), 2);"
        "y <- drop(X %*% b) + rnorm(n * d); E <- matrix(y - drop(X %*% b), d);"
        "Oi <- solve(Om); ldmvt <- function(e, P, nu) { d <- length(e);"
        "  lgamma((nu + d) / 2) - lgamma(nu / 2) - d / 2 * log(nu * pi) +"
        "  0.5 * determinant(P)$modulus - (nu + d) / 2 * log(1 + sum(e * (P %*% e)) / nu) }");
}

}  // namespace

TEST(SupportSysKernels, SurEqualsRDensities) {
  surdata();
  vec y = rvec("y"), b = rvec("b");
  mat X = rmat("X"), Om = rmat("Om"), Oi = rmat("Oi");
  double ref = rnum("sum(apply(E, 2, function(e) -log(2 * pi) - 0.5 * log(det(Om)) - 0.5 * sum(e * (Oi %*% e))))");
  EXPECT_NEAR(liksure_(y, 12, 2, X, b, Om), ref, 1e-10);
  EXPECT_NEAR(liksuret_(y, 12, 2, X, b, Oi, 4.5),
              rnum("sum(apply(E, 2, ldmvt, P = Oi, nu = 4.5))"), 1e-10);
  // identity covariance: nd standard normal log densities of the residuals
  EXPECT_NEAR(liksure_(y, 12, 2, X, b, eye(2, 2)), rnum("sum(dnorm(E, log = TRUE))"), 1e-10);
  // one equation: the univariate kernel
  vec y1 = y.head(12);
  mat X1 = X.head_rows(12);
  EXPECT_NEAR(liksure_(y1, 12, 1, X1, b, mat(1, 1, fill::value(1.7))), likreg_(y1, X1, b, 1.7), 1e-10);
  // the multivariate layout of the same residuals
  mat Y = rmat("t(E)");
  mat Z(12, 1, fill::zeros);
  EXPECT_NEAR(likmvr_(Y, Z, mat(1, 2, fill::zeros), inv(Om)), ref, 1e-10);
  EXPECT_NEAR(likmvrt_(Y, Z, mat(1, 2, fill::zeros), Oi, 4.5),
              rnum("sum(apply(E, 2, ldmvt, P = Oi, nu = 4.5))"), 1e-10);
}

TEST(SupportSysKernels, MultivariateRegressionAndErrors) {
  reval("set.seed(5); n <- 15; Y <- matrix(rnorm(n * 2), n); X <- cbind(1, rnorm(n));"
        "B <- matrix(c(0.1, 0.2, -0.3, 0.5), 2); Si <- matrix(c(2, 0.3, 0.3, 1), 2); E <- Y - X %*% B");
  mat Y = rmat("Y"), X = rmat("X"), B = rmat("B"), Si = rmat("Si");
  EXPECT_NEAR(likmvr_(Y, X, B, Si),
              rnum("15 / 2 * log(det(Si)) - 15 * log(2 * pi) - sum(diag(crossprod(E) %*% Si)) / 2"), 1e-10);
  mat neg = {{1, 2}, {2, 1}};
  EXPECT_TRUE(std::isnan(likmvr_(Y, X, B, neg)));
  surdata();
  vec y = rvec("y"), b = rvec("b");
  mat Xs = rmat("X");
  EXPECT_THROW(liksure_(y, 12, 2, Xs, b, neg), std::runtime_error);
  EXPECT_THROW(liksuret_(y, 12, 2, Xs, b, neg, 4), std::runtime_error);
  EXPECT_THROW(liksuret_(y, 13, 2, Xs, b, eye(2, 2), 4), std::logic_error);
  EXPECT_THROW(likmvr_(Y, X, mat(3, 2, fill::zeros), Si), std::logic_error);
}
