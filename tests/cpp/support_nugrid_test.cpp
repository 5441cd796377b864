// Grid draws of Student-t degrees of freedom.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

TEST(SupportNugrid, PosteriorWeightsAndDraw) {
  Rcpp::RNGScope scope;
  // Reference posterior over the grid: prior times likelihood, with the largest log-likelihood
  // subtracted before exp, then normalised. The residuals use a t density with scale 1, and llb is
  // the binary t-link kernel.
  reval("set.seed(2); n <- 60; X <- cbind(1, rnorm(n)); b <- c(0, 1); y <- drop(X %*% b) + rt(n, 3);"
        "yb <- rbinom(n, 1, pnorm(drop(X %*% b))); grid <- c(2, 4, 8, 16, 32); pr <- c(1, 2, 1, 0.5, 1);"
        "ll <- sapply(grid, function(nu) sum(dt(y - drop(X %*% b), nu, log = TRUE)));"
        "post <- pr * exp(ll - max(ll)); post <- post / sum(post);"
        "llb <- sapply(grid, function(nu) { e <- drop(X %*% b); sum(ifelse(yb == 1, pt(e, nu, log.p = TRUE), pt(e, nu, lower.tail = FALSE, log.p = TRUE))) });"
        "postb <- pr * exp(llb - max(llb)); postb <- postb / sum(postb)");
  vec y = rvec("y"), b = rvec("b"), yb = rvec("yb"), grid = rvec("grid"), pr = rvec("pr"), post;
  mat X = rmat("X");
  rseed(10);
  // The 1.0 is the error variance. post receives the normalised grid posterior.
  double nu = nureggen_(y, X, b, 1.0, grid, pr, post);
  double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  EXPECT_TRUE(approx_equal(post, rvec("post"), "absdiff", 1e-12));
  reval("set.seed(10); u <- runif(1); after <- runif(1)");
  EXPECT_EQ(after, rnum("after"));
  // The draw is the first grid point whose cumulative posterior exceeds u.
  EXPECT_EQ(nu, rnum("grid[which(u < cumsum(post))[1]]"));
  // Reseeding reuses the same u for the binary form.
  rseed(10);
  nu = nubinreggen_(yb, X, b, grid, pr, post);
  EXPECT_TRUE(approx_equal(post, rvec("postb"), "absdiff", 1e-12));
  EXPECT_EQ(nu, rnum("grid[which(u < cumsum(postb))[1]]"));
  // one point of positive weight: that point, and still one uniform
  rseed(10);
  // A prior with weight only on the third point forces nu = 8 and a degenerate posterior.
  nu = nureggen_(y, X, b, 1.0, grid, vec{0, 0, 3, 0, 0}, post);
  // The uniform is drawn even though the outcome is fixed.
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), rnum("after"));
  EXPECT_EQ(nu, 8);
  EXPECT_TRUE(approx_equal(post, vec{0, 0, 1, 0, 0}, "absdiff", 0));
  EXPECT_THROW(nureggen_(y, X, b, 1.0, vec(), vec(), post), std::logic_error);
  // A prior of 2 entries against a grid of 5.
  EXPECT_THROW(nureggen_(y, X, b, 1.0, grid, vec{1, 1}, post), std::logic_error);
}
