// Latent utilities and Student-t scale-mixture weights from R's stream.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

TEST(SupportLatent, ProbitFormsAgree) {
  // RNGScope keeps R's generator state in step with the draws made from C++ within this test.
  Rcpp::RNGScope scope;
  reval("set.seed(4); n <- 30; y <- rbinom(n, 1, 0.4); mu <- rnorm(n, sd = 3); sl <- sqrt(rgamma(n, 2, 2))");
  vec y = rvec("y"), mu = rvec("mu"), sl = rvec("sl");
  // Reseeding before each form makes both consume the same uniforms, so they must agree exactly.
  rseed(6);
  vec z1 = zgenbinprobit(y, 30, mu, sl);
  rseed(6);
  vec z2 = zgenbinprobit_(y, 30, mu, sl);
  EXPECT_TRUE(approx_equal(z1, z2, "absdiff", 0));
  // Zero observations give an empty result.
  EXPECT_TRUE(zgenbinprobit_(vec(), 0, vec(), vec()).is_empty());
}

TEST(SupportLatent, TLinkEqualsTheInversionFormula) {
  Rcpp::RNGScope scope;
  // Reference inversion with p = P(T <= -mu): y = 0 inverts u p and y = 1 inverts p + u (1 - p).
  // Both come from u p (1 - 2y) + (p + u) y. after is the next uniform in the stream.
  reval("set.seed(8); n <- 40; y <- rbinom(n, 1, 0.5); mu <- rnorm(n, sd = 2);"
        "set.seed(9); u <- runif(n); after <- runif(1); p <- pt(-mu, 3.5);"
        "z <- mu + qt(u * p * (1 - 2 * y) + (p + u) * y, 3.5)");
  vec y = rvec("y"), mu = rvec("mu");
  rseed(9);
  vec z = zgenbintprobit_(y, 40, mu, 3.5);
  // Matching after proves exactly one uniform is used per observation.
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), rnum("after"));
  EXPECT_TRUE(approx_equal(z, rvec("z"), "absdiff", 0));
  EXPECT_TRUE(all(z.elem(find(y == 1)) > 0));
  EXPECT_TRUE(all(z.elem(find(y == 0)) < 0));
  // far tails: the tail probability rounds to 0 on the probability scale
  vec yt = {0, 1, 0, 1};
  // Each mean sits far on the side opposite its label, so the selected tail probability rounds to
  // 0.
  vec mt = {1e9, -1e9, 1e20, -1e20};
  rseed(2);
  vec zt = zgenbintprobit_(yt, 4, mt, 3.5);
  EXPECT_TRUE(zt.is_finite());
  EXPECT_TRUE(zt(0) < 0 && zt(2) < 0 && zt(1) > 0 && zt(3) > 0);
  rset("mt", mt);
  // The log-scale reference: log(u) plus the log lower tail for y = 0, and log1p(-u) plus the log
  // upper tail for y = 1, each inverted by qt with log.p.
  reval("mt <- drop(mt); yt <- c(0, 1, 0, 1); set.seed(2); u <- runif(4);"
        "x <- ifelse(yt == 0, qt(log(u) + pt(-mt, 3.5, log.p = TRUE), 3.5, log.p = TRUE),"
        "  qt(log1p(-u) + pt(-mt, 3.5, lower.tail = FALSE, log.p = TRUE), 3.5, lower.tail = FALSE, log.p = TRUE))");
  EXPECT_TRUE(approx_equal(zt, rvec("mt + x"), "reldiff", 1e-10));
}

TEST(SupportLatent, StudentWeightsFromChiSquareDraws) {
  Rcpp::RNGScope scope;
  // Reference weights sqrt(chi2(nu + 1) / (nu + e^2 / s2)) with nu = 5 and s2 = 1.4, one
  // chi-square draw per observation from seed 3.
  reval("set.seed(1); n <- 25; X <- cbind(1, rnorm(n)); b <- c(1, 2); y <- drop(X %*% b) + rt(n, 5);"
        "set.seed(3); c2 <- rchisq(n, 5 + 1); after <- runif(1);"
        "w <- sqrt(c2 / (5 + (y - drop(X %*% b))^2 / 1.4))");
  vec y = rvec("y"), b = rvec("b");
  mat X = rmat("X");
  rseed(3);
  vec w = lamreggen_(y, 25, X, b, 1.4, 5);
  EXPECT_TRUE(approx_equal(w, rvec("w"), "reldiff", 1e-13));
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), rnum("after"));
  EXPECT_TRUE(lamreggen_(vec(), 0, mat(0, 2), b, 1, 5).is_empty());
  // The count 24 disagrees with the 25 rows.
  EXPECT_THROW(lamreggen_(y, 24, X, b, 1.4, 5), std::logic_error);
  // b has 3 entries against the 2 columns of X.
  EXPECT_THROW(lamreggen_(y, 25, X, vec{1, 2, 3}, 1.4, 5), std::logic_error);
  // large nu: weights concentrate at 1 (sd of sqrt(chi2(nu+1)/nu) is about 1/sqrt(2 nu))
  vec wl = lamreggen_(y, 25, X, b, 1.4, 1e6);
  // With nu = 1e6 the bound 6 / sqrt(2e6) is about 4.2e-3, six standard deviations of the weights.
  EXPECT_LT(abs(wl - 1).max(), 6 / std::sqrt(2e6));
}
