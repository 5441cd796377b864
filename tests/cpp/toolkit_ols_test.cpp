// Least squares and reshapes.
#include <gtest/gtest.h>
#include <functional>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

TEST(ToolkitOls, AgreesWithLm) {
  // X is 20 by 4 with a column of ones. The formula drops lm's own intercept, so both fits
  // estimate the same four coefficients.
  reval("set.seed(6); X <- cbind(1, matrix(rnorm(60), 20)); y <- drop(X %*% c(1, -2, 0.5, 3)) + rnorm(20);"
        "fit <- summary(lm(y ~ X - 1))");
  // s2 and se are outputs, and the -1 start shows whether s2 was written.
  double s2 = -1;
  vec se;
  vec b = ols_(rvec("y"), rmat("X"), s2, se);
  EXPECT_TRUE(approx_equal(b, rvec("unname(coef(fit)[, 1])"), "reldiff", 1e-10));
  EXPECT_TRUE(approx_equal(b, rvec("qr.coef(qr(X), y)"), "reldiff", 1e-10));
  // s2 matches lm's residual variance, sigma squared, which divides by 20 - 4 = 16 degrees of
  // freedom.
  EXPECT_NEAR(s2, rnum("fit$sigma^2"), 1e-12);
  EXPECT_TRUE(approx_equal(se, rvec("unname(coef(fit)[, 2])"), "reldiff", 1e-10));
}

TEST(ToolkitOls, Failures) {
  double s2 = -1;
  vec se = {42};
  // The second column is twice the first, so X'X is singular.
  mat X = {{1, 2}, {2, 4}, {3, 6}};
  // a rank-deficient design: s2 is written before the inverse fails, se is not
  EXPECT_EQ(thrown([&] { ols_(vec{1, 2, 4}, X, s2, se); }),
            "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_NE(s2, -1);
  EXPECT_TRUE(identical(se, vec{42}));
}

TEST(ToolkitOls, Reshapes) {
  vec v = regspace(1, 7);
  // Seven values in blocks of 3 give two whole blocks, and the seventh value is dropped. The
  // column form fills columns; the row form fills rows.
  EXPECT_TRUE(identical(vectomatbycol_(v, 3), mat{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_TRUE(identical(vectomatbyrow_(v, 3), mat{{1, 2, 3}, {4, 5, 6}}));
  // A block longer than the vector gives no blocks, and 9 is kept as the other dimension.
  mat c = vectomatbycol_(v, 9), r = vectomatbyrow_(v, 9);
  EXPECT_EQ(c.n_rows, 9u);
  EXPECT_EQ(c.n_cols, 0u);
  EXPECT_EQ(r.n_rows, 0u);
  EXPECT_EQ(r.n_cols, 9u);
  // a block length of zero would divide by zero and kill the process
  for (int k : {0, -2}) {
    std::string msg = "block length must be positive, not " + std::to_string(k);
    EXPECT_EQ(thrown([&] { vectomatbycol_(v, k); }), msg);
    EXPECT_EQ(thrown([&] { vectomatbyrow_(v, k); }), msg);
  }
}

TEST(ToolkitOls, SurDesign) {
  mat X = {{1, 2, 3}, {4, 5, 6}};
  // Each row of X becomes one row per equation. With counts 1 and 2, the first equation takes
  // column 0 and the second takes columns 1 and 2, laid out block-diagonally, so {1, 2, 3} yields
  // {1, 0, 0} and {0, 2, 3}.
  EXPECT_TRUE(identical(suremat_(X, ivec{1, 2}),
                        mat{{1, 0, 0}, {0, 2, 3}, {4, 0, 0}, {0, 5, 6}}));
  // A count of 0 gives that equation a row of zeros and no columns.
  EXPECT_TRUE(identical(suremat_(X, ivec{2, 0, 1}), mat{{1, 2, 0}, {0, 0, 0}, {0, 0, 3},
                                                          {4, 5, 0}, {0, 0, 0}, {0, 0, 6}}));
  // fewer regressors than columns: the rest are not used
  EXPECT_TRUE(identical(suremat_(X, ivec{1, 1}), mat{{1, 0}, {0, 2}, {4, 0}, {0, 5}}));
  // Counts summing to 4 ask for more columns than the 3 in X.
  EXPECT_EQ(thrown([&] { suremat_(X, ivec{2, 2}); }), "Mat::elem(): index out of bounds");
  // A negative count is refused even though 4 - 1 matches the 3 columns.
  EXPECT_EQ(thrown([&] { suremat_(X, ivec{4, -1}); }),
            "suremat_: the numbers of regressors must be non-negative");
}
