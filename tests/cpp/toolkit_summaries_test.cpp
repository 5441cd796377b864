// Column summaries, sorting, permutations and lags.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {
// NaN and Inf used to check how the summaries treat missing and infinite entries.
const double NaN = datum::nan, Inf = datum::inf;
}

// Each column summary is checked against R on a random 7x4 matrix; median, max and min pick
// existing elements so they must match exactly, while sums and deviations allow a small absolute
// error.
TEST(ToolkitSummaries, ColumnStatisticsEqualR) {
  reval("set.seed(3); A <- matrix(rnorm(28), 7)");
  mat A = rmat("A");
  EXPECT_TRUE(approx_equal(sumc_(A), rvec("colSums(A)"), "absdiff", 1e-14));
  EXPECT_TRUE(approx_equal(meanc_(A), rvec("colMeans(A)"), "absdiff", 1e-14));
  EXPECT_TRUE(identical(medianc_(A), rvec("apply(A, 2, median)")));
  EXPECT_TRUE(approx_equal(stdc_(A), rvec("apply(A, 2, sd)"), "absdiff", 1e-14));
  EXPECT_TRUE(identical(maxc_(A), rvec("apply(A, 2, max)")));
  EXPECT_TRUE(identical(minc_(A), rvec("apply(A, 2, min)")));
  EXPECT_TRUE(approx_equal(cumsumc_(A), rmat("apply(A, 2, cumsum)"), "absdiff", 1e-14));
  EXPECT_TRUE(approx_equal(cumsumc_(vec(A.col(1))), rvec("cumsum(A[, 2])"), "absdiff", 1e-14));
  // prodc_ returns a one-column matrix holding one product per column of A, compared with a
  // relative tolerance because products vary widely in size.
  mat P = prodc_(A);
  EXPECT_EQ(P.n_cols, 1u);
  EXPECT_TRUE(approx_equal(vec(P), rvec("apply(A, 2, prod)"), "reldiff", 1e-14));
}

TEST(ToolkitSummaries, ScalarCases) {
  // The empty sum is zero, and an integer vector sums to an integer.
  EXPECT_EQ(sumc_(vec()), 0.0);
  EXPECT_EQ(sumc_(ivec{2, 3, 4}), 9);
  EXPECT_EQ(medianc_(vec{3, 1, 2}), 2.0);
  // An even length averages the two middle values: sorted 1,2,3,4 gives (2+3)/2 = 2.5.
  EXPECT_EQ(medianc_(vec{4, 1, 3, 2}), 2.5);
  // The divisor is n-1: mean 2.5, squared deviations 2.25+0.25+0.25+2.25 = 5, so sqrt(5/3).
  EXPECT_DOUBLE_EQ(stdc1_(vec{1, 2, 3, 4}), std::sqrt(5.0 / 3));
  // One element or none gives 0 rather than NaN.
  EXPECT_EQ(stdc1_(vec{7}), 0.0);
  EXPECT_EQ(stdc1_(vec()), 0.0);
  // NaN entries are skipped by max and min, also in the two-argument form; an all-NaN input yields
  // -Inf for max and Inf for min.
  EXPECT_EQ(maxc_(vec{NaN, 1}), 1.0);
  EXPECT_EQ(maxc_(NaN, 2.0), 2.0);
  EXPECT_EQ(maxc_(3.0, 5.0), 5.0);
  EXPECT_EQ(maxc_(5.0, 3.0), 5.0);
  EXPECT_EQ(minc_(vec{NaN, NaN}), Inf);
  EXPECT_EQ(maxc_(vec{NaN}), -Inf);
  EXPECT_EQ(maxc_(ivec{-4, 9, 2}), 9);
  EXPECT_EQ(minc_(ivec{-4, 9, 2}), -4);
  EXPECT_TRUE(identical(cumsumc_(vec{1, 2, 3}), vec{1, 3, 6}));
  // Columns are multiplied downward: 1*3 = 3 and 2*4 = 8.
  EXPECT_TRUE(identical(prodc_(mat{{1, 2}, {3, 4}}), mat(vec{3, 8})));
  // Empty inputs and NaN given to median must raise these exact messages.
  std::pair<std::function<void()>, std::string> errors[] = {
      {[] { maxc_(vec()); }, "max(): object has no elements"},
      {[] { minc_(vec()); }, "min(): object has no elements"},
      {[] { maxc_(ivec()); }, "max(): object has no elements"},
      {[] { medianc_(vec()); }, "median(): object has no elements"},
      {[] { medianc_(vec{1, NaN}); }, "median(): detected NaN"},
      {[] { medianc_(mat{{1, NaN}}); }, "median(): detected NaN"},
  };
  for (auto& e : errors) EXPECT_EQ(thrown(e.first), e.second);
}

TEST(ToolkitSummaries, SortByColumnFollowsROrder) {
  mat A = {{1, 9}, {2, 7}, {3, 8}};
  // The column index is 1-based as in R: column 2 orders rows by 7, 8, 9.
  EXPECT_TRUE(identical(sortc_(A, 2), mat{{2, 7}, {3, 8}, {1, 9}}));
  EXPECT_TRUE(identical(sortc_(A, 1), A));
  reval("set.seed(5); M <- matrix(round(rnorm(40), 6), 10)");
  // The result must equal R's row ordering by the third column.
  EXPECT_TRUE(identical(sortc_(rmat("M"), 3), rmat("M[order(M[, 3]), ]")));
  // Indices 0 and 3 fall outside the 1..2 column range.
  EXPECT_EQ(thrown([&] { sortc_(A, 0); }), "Mat::col(): index out of bounds");
  EXPECT_EQ(thrown([&] { sortc_(A, 3); }), "Mat::col(): index out of bounds");
  EXPECT_EQ(thrown([] { sortc_(mat{{1, NaN}, {2, 1}}, 2); }), "sort(): detected NaN");
}

TEST(ToolkitSummaries, PermutationAndLag) {
  // Row i holds a 1 in column p(i), so multiplying by {10,20,30} picks elements 2, 3, 1.
  mat P = permutation_(ivec{2, 3, 1});
  EXPECT_TRUE(identical(P, mat{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}));
  EXPECT_TRUE(identical(vec(P * vec{10, 20, 30}), vec{20, 30, 10}));
  // Indices outside 1..3, including zero, negatives and the smallest int, fail on element access.
  for (ivec bad : {ivec{1, 4, 2}, ivec{0, 1, 2}, ivec{1, 2, -7}, ivec{1, 2, std::numeric_limits<int>::min()}})
    EXPECT_EQ(thrown([&] { permutation_(bad); }), "Mat::operator(): index out of bounds");
  vec x = {1, 2, 3, 4};
  // lag_ shifts values down by k and fills the top k slots with zeros.
  EXPECT_TRUE(identical(lag_(x, 1), vec{0, 1, 2, 3}));
  EXPECT_TRUE(identical(lag_(x, 0), x));
  EXPECT_TRUE(identical(lag_(x, 3), vec{0, 0, 0, 1}));
  // A lag equal to the length, a negative lag or an empty vector fails during subvector
  // extraction.
  for (auto bad : {std::make_pair(x, 4), std::make_pair(x, -1), std::make_pair(vec(), 0)})
    EXPECT_EQ(thrown([&] { lag_(bad.first, bad.second); }),
              "Col::rows(): indices out of bounds or incorrectly used");
}
