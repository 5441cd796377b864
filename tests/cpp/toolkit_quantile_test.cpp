// Quantiles through R's stats::quantile.
#include <gtest/gtest.h>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

TEST(ToolkitQuantile, EqualsRType7) {
  vec x = {1, 2, 3, 4};
  // R's type 7 places probability p at position 1 + 3p among four sorted values. Here x(i) = i, so
  // p = 0.025 gives 1.075.
  EXPECT_TRUE(approx_equal(quantile_(x, vec{0.5, 0.025, 0.975}), vec{2.5, 1 + 3 * 0.025, 1 + 3 * 0.975},
                           "absdiff", 1e-15));
  // The probabilities include both ends and an unrounded 0.3333, and identical asks for exactly
  // the same bits as R.
  reval("set.seed(8); X <- matrix(rexp(300), 100); p <- c(0.5, 0.025, 0.975, 0, 1, 0.3333)");
  mat X = rmat("X");
  vec p = rvec("p");
  EXPECT_TRUE(identical(quantile_(vec(X.col(0)), p), rvec("unname(quantile(X[, 1], p, type = 7))")));
  // quantilem_ works column by column, giving one row per column of X and one column per
  // probability: the transpose of apply's layout.
  mat Q = quantilem_(X, p);
  EXPECT_TRUE(identical(Q, rmat("unname(t(apply(X, 2, quantile, probs = p)))")));
  EXPECT_EQ(quantiles_(vec(X.col(2)), 0.9), rnum("unname(quantile(X[, 3], 0.9))"));
}

TEST(ToolkitQuantile, MissingValues) {
  vec x = {4, datum::nan, 1, 3, 2};
  // The NaN is dropped before taking the median of 4, 1, 3, 2, which is 2.5. The scalar form
  // passes the NaN on, and R refuses it.
  EXPECT_TRUE(identical(quantile_(x, vec{0.5}), vec{2.5}));
  EXPECT_TRUE(identical(quantilem_(mat(x), vec{0.5}), mat(1, 1, fill::value(2.5))));
  EXPECT_EQ(thrown([&] { quantiles_(x, 0.5); }),
            "Evaluation error: missing values and NaN's not allowed if 'na.rm' is FALSE.");
}

TEST(ToolkitQuantile, RErrorsArriveAsEvaluationErrors) {
  // The R error comes as an Rcpp::eval_error carrying R's message.
  try {
    quantile_(vec{1, 2, 3}, vec{1.5});
    FAIL() << "no error";
  } catch (const Rcpp::eval_error& e) {
    EXPECT_STREQ(e.what(), "Evaluation error: 'probs' outside [0,1].");
  }
}

TEST(ToolkitQuantile, GridForm) {
  reval("set.seed(9); x <- rgamma(57, 2)");
  vec x = rvec("x");
  // The grid is 0, then nk - 2 points spread evenly from 0.1 to 0.9, then 1. With a single inner
  // point, when nk = 3, that point is 0.9.
  struct Case { int nk; vec grid; } cases[] = {
      {3, {0, 0.9, 1}}, {4, {0, 0.1, 0.9, 1}}, {5, {0, 0.1, 0.5, 0.9, 1}},
      {11, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}}};
  for (const Case& cs : cases) {
    mat Q = quantile1_(x, cs.nk);
    ASSERT_EQ(Q.n_rows, static_cast<uword>(cs.nk));
    ASSERT_EQ(Q.n_cols, 2u);
    EXPECT_TRUE(approx_equal(vec(Q.col(0)), cs.grid, "absdiff", 1e-15));
    // Row nk - 2 holds exactly 0.9 in every case.
    EXPECT_EQ(Q(cs.nk - 2, 0), 0.9);
    rset("g", vec(Q.col(0)));
    // The second column is R's quantile at the grid points.
    EXPECT_TRUE(identical(vec(Q.col(1)), rvec("unname(quantile(x, g))")));
    EXPECT_TRUE(identical(quantile1(x, cs.nk), Q));
  }
  // Probabilities 0 and 1 return the sample minimum and maximum.
  EXPECT_EQ(quantile1_(x, 3)(0, 1), min(x));
  EXPECT_EQ(quantile1_(x, 3)(2, 1), max(x));
  // nk = 2 leaves no inner point and fails inside Armadillo, while 1 or less is caught with its
  // own message.
  EXPECT_EQ(thrown([&] { quantile1_(x, 2); }), "Col::rows(): indices out of bounds or incorrectly used");
  for (int nk : {1, 0, -4})
    EXPECT_EQ(thrown([&] { quantile1_(x, nk); }),
              "the quantile grid needs at least 3 points, not " + std::to_string(nk));
}
