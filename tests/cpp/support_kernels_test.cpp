// Log-likelihood kernels of single-equation models against R's densities.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

namespace {

// Seed 31 fixes the draws: 40 rows of an intercept and two normal columns, coefficients b, t(4)
// errors around mu, per-observation variances s2v and 0/1 labels yb. Each test calls it again, so
// R's globals are reset before they are read.
void regdata() {
  reval("set.seed(31); n <- 40; X <- cbind(1, matrix(rnorm(n * 2), n));"
        "b <- c(0.5, -1, 2); mu <- drop(X %*% b); y <- mu + rt(n, 4);"
        "s2v <- rgamma(n, 2, 2); yb <- rbinom(n, 1, 0.5)");
}

}  // namespace

TEST(SupportKernels, UnivariateEqualRDensities) {
  regdata();
  vec y = rvec("y"), b = rvec("b"), s2v = rvec("s2v");
  mat X = rmat("X");
  // The scalar is a variance: R gets sqrt(1.7) as the standard deviation.
  EXPECT_NEAR(likreg_(y, X, b, 1.7), rnum("sum(dnorm(y, mu, sqrt(1.7), log = TRUE))"), 1e-10);
  EXPECT_NEAR(likregv_(y, X, b, s2v), rnum("sum(dnorm(y, mu, sqrt(s2v), log = TRUE))"), 1e-10);
  // likreg1_ takes the precision, so 1 / 1.7 must give the same sum as variance 1.7.
  EXPECT_NEAR(likreg1_(y, X, b, 1 / 1.7), likreg_(y, X, b, 1.7), 1e-10);
  // The t kernel is the location-scale density: dt of the standardised residual minus the log of
  // the scale sqrt(1.7).
  EXPECT_NEAR(likregt_(y, X, b, 1.7, 4.5),
              rnum("sum(dt((y - mu) / sqrt(1.7), 4.5, log = TRUE) - log(sqrt(1.7)))"), 1e-10);
  EXPECT_NEAR(likregtv_(y, X, b, s2v, 4.5),
              rnum("sum(dt((y - mu) / sqrt(s2v), 4.5, log = TRUE) - log(sqrt(s2v)))"), 1e-10);
  // A constant vector of variances must reduce the per-observation form to the scalar form.
  EXPECT_NEAR(likregtv_(y, X, b, vec(40, fill::value(1.7)), 4.5), likregt_(y, X, b, 1.7, 4.5), 1e-10);
  // With nu = 1e7 the t kernel is close to the normal one, so the loose tolerance 1e-3 covers the
  // 40 terms.
  EXPECT_NEAR(likregt_(y, X, b, 1.7, 1e7), likreg_(y, X, b, 1.7), 1e-3);
  // two groups: the sum of the one-group kernels; an empty second group adds 0
  vec y1 = y.head(15), y2 = y.tail(25);
  mat X1 = X.head_rows(15), X2 = X.tail_rows(25);
  // The two-group form shares b but takes one variance per group (1.2 for the 15 rows, 3.0 for the
  // 25).
  EXPECT_NEAR(likreg_(y1, y2, X1, X2, b, 1.2, 3.0), likreg_(y1, X1, b, 1.2) + likreg_(y2, X2, b, 3.0), 1e-10);
  EXPECT_NEAR(likregt_(y1, y2, X1, X2, b, 1.2, 3.0, 5), likregt_(y1, X1, b, 1.2, 5) + likregt_(y2, X2, b, 3.0, 5), 1e-10);
  // Compared exactly: an empty second group contributes exactly 0, not merely something near 0.
  EXPECT_EQ(likreg_(y1, vec(), X1, mat(0, 3), b, 1.2, 3.0), likreg_(y1, X1, b, 1.2));
  // no observations
  EXPECT_EQ(likreg_(vec(), mat(0, 3), b, 1.0), 0.0);
  EXPECT_EQ(likregt_(vec(), mat(0, 3), b, 1.0, 3), 0.0);
  EXPECT_EQ(likbinprob_(vec(), mat(0, 3), b), 0.0);
  // size errors
  EXPECT_THROW(likreg_(y, X, vec{1, 2}, 1.0), std::logic_error);
  // 5 responses against the 40 rows of X.
  EXPECT_THROW(likreg_(vec(y.head(5)), X, b, 1.0), std::logic_error);
}

TEST(SupportKernels, BinaryEqualRProbabilities) {
  regdata();
  vec y = rvec("yb"), b = rvec("b");
  mat X = rmat("X");
  // each term is the log probability of the observed side; 1 - pnorm(mu) would
  // lose the digits of a small upper tail
  EXPECT_NEAR(likbinprob_(y, X, b), rnum("sum(ifelse(yb == 1, pnorm(mu, log.p = TRUE), pnorm(mu, lower.tail = FALSE, log.p = TRUE)))"), 1e-10);
  // Same check for the t link with 3.5 degrees of freedom.
  EXPECT_NEAR(likbinregt_(y, X, b, 3.5), rnum("sum(ifelse(yb == 1, pt(mu, 3.5, log.p = TRUE), pt(mu, 3.5, lower.tail = FALSE, log.p = TRUE)))"), 1e-10);
  // The logit kernel is compared with the Bernoulli log mass at plogis(mu).
  EXPECT_NEAR(likbinprobl_(y, X, b), rnum("sum(dbinom(yb, 1, plogis(mu), log = TRUE))"), 1e-10);
  // at eta = 0 every observation contributes log(1/2)
  vec ones4(4, fill::ones);
  // One column of ones with b0 = 0 puts eta = 0 for all four rows.
  mat X0(4, 1, fill::ones);
  vec b0 = {0};
  EXPECT_NEAR(likbinprob_(ones4, X0, b0), 4 * std::log(0.5), 1e-14);
  EXPECT_NEAR(likbinprobl_(ones4, X0, b0), 4 * std::log(0.5), 1e-14);
  // The t link is symmetric about 0 as well, so F(0) = 1/2 for any degrees of freedom.
  EXPECT_NEAR(likbinregt_(ones4, X0, b0, 2.5), 4 * std::log(0.5), 1e-14);
  // 3 labels against the 40 rows of X.
  EXPECT_THROW(likbinprob_(vec(y.head(3)), X, b), std::logic_error);
}

TEST(SupportKernels, BinaryFarTailsStayFinite) {
  // fitted probabilities that round to 0 or 1 against the opposite label
  vec y = {0, 1, 1, 0};
  vec eta = {40, -40, 3, -2};
  // A diagonal design with b of ones makes X b equal eta, one index per row.
  mat Xe = diagmat(eta);
  vec b = ones<vec>(4);
  // drop() in the R code strips the one-column dimension the Armadillo vector arrives with.
  rset("eta", eta);
  rset("y", y);
  // lt3 is the reference for the t link with 3 degrees of freedom, each term taken from the log
  // tail of the observed side.
  reval("lt3 <- function(e) sum(ifelse(drop(y) == 1, pt(e, 3, log.p = TRUE), pt(e, 3, lower.tail = FALSE, log.p = TRUE)))");
  EXPECT_NEAR(likbinprob_(y, Xe, b),
              rnum("eta <- drop(eta); y <- drop(y); sum(ifelse(y == 1, pnorm(eta, log.p = TRUE), pnorm(eta, lower.tail = FALSE, log.p = TRUE)))"), 1e-8);
  EXPECT_NEAR(likbinregt_(y, Xe, b, 3), rnum("lt3(eta)"), 1e-8);
  // Scaling the design by 1e6 moves the indices to about ±4e7, where the probabilities round to 0
  // or 1. The kernel must still be finite and match R's log tails.
  double big = likbinregt_(y, Xe * 1e6, b, 3);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_NEAR(big, rnum("lt3(eta * 1e6)"), 1e-8);
  // At ±800, exp overflows a double, so the logit reference uses plogis on the log scale.
  vec etal = {800, -800, 3, -2};
  rset("etal", etal);
  EXPECT_NEAR(likbinprobl_(y, diagmat(etal), b),
              rnum("e <- drop(etal); sum(ifelse(y == 1, plogis(e, log.p = TRUE), plogis(e, lower.tail = FALSE, log.p = TRUE)))"), 1e-9);
}

TEST(SupportKernels, LogitScoreAndInformationMatchFiniteDifferences) {
  regdata();
  // Shrinking b by 0.3 keeps the fitted probabilities away from 0 and 1.
  vec y = rvec("yb"), b = rvec("b") * 0.3;
  mat X = rmat("X");
  mat V;
  // Returns the score as a 3 x 1 matrix and writes V, which is checked at the end against the
  // inverse of the negative Hessian.
  mat g = likbinproblgradhess_(y, X, b, V);
  ASSERT_EQ(g.n_rows, 3u);
  ASSERT_EQ(g.n_cols, 1u);
  // Central differences have an error of order h squared.
  const double h = 1e-5;
  mat H(3, 3);
  for (int j = 0; j < 3; ++j) {
    vec bp = b, bm = b;
    bp(j) += h;
    bm(j) -= h;
    double fd = (likbinprobl_(y, X, bp) - likbinprobl_(y, X, bm)) / (2 * h);
    EXPECT_NEAR(g(j, 0), fd, 1e-6 * (1 + std::abs(fd)));
    mat Vd;
    // Column j of the Hessian comes from central differences of the score. Vd only receives the
    // unwanted V of each call.
    H.col(j) = (likbinproblgradhess_(y, X, bp, Vd) - likbinproblgradhess_(y, X, bm, Vd)) / (2 * h);
  }
  EXPECT_TRUE(approx_equal(V, inv(-H), "reldiff", 1e-5));
  // a design without information leaves V untouched
  mat Vkeep(1, 1, fill::value(42));
  EXPECT_THROW(likbinproblgradhess_(vec(3, fill::ones), mat(3, 1, fill::zeros), vec{0}, Vkeep),
               std::runtime_error);
  EXPECT_EQ(Vkeep(0, 0), 42);
}
