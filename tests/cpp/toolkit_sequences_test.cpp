// Sequences in both conventions, and the adaptive grid.
#include <gtest/gtest.h>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

TEST(ToolkitSequences, FromAToB) {
  mat s = seqa_(0.0, 1.0, 5);
  EXPECT_EQ(s.n_cols, 1u);
  EXPECT_TRUE(identical(s, mat(vec{0, 0.25, 0.5, 0.75, 1})));
  EXPECT_TRUE(identical(seqav_(0.0, 1.0, 5), vec{0, 0.25, 0.5, 0.75, 1}));
  // R's seq(length.out =) forms the points the same way, the last being b
  for (auto abn : {std::make_tuple(0.1, 0.9, 9), std::make_tuple(-3.7, 12.1, 17), std::make_tuple(5.0, -1.0, 4)}) {
    double a = std::get<0>(abn), b = std::get<1>(abn);
    int n = std::get<2>(abn);
    vec r = Rcpp::as<vec>(Rcpp::Function("seq")(a, b, Rcpp::Named("length.out") = n));
    EXPECT_TRUE(identical(seqav_(a, b, n), r));
  }
  EXPECT_TRUE(all(seqa_(0, 10, 4) == ivec{0, 3, 6, 10}));
  EXPECT_TRUE(all(seqa_(0, -10, 4) == ivec{0, -3, -6, -10}));
  EXPECT_TRUE(all(seqa_(0, 9, 10) == seqai_(0, 1, 10)));
  EXPECT_TRUE(identical(seqav_(2.0, 7.0, 1), vec{7}));
  EXPECT_TRUE(identical(seqa_(2.0, 7.0, 1), mat(1, 1, fill::value(7))));
  EXPECT_TRUE(all(seqa_(2, 7, 1) == ivec{7}));
  mat e = seqa_(1.0, 2.0, 0);
  EXPECT_EQ(e.n_rows, 0u);
  EXPECT_EQ(e.n_cols, 0u);
  EXPECT_EQ(seqav_(1.0, 2.0, 0).n_elem, 0u);
  EXPECT_EQ(seqa_(1, 2, 0).n_elem, 0u);
  EXPECT_EQ(thrown([] { seqav_(0.0, 1.0, -2); }), "sequence length must be non-negative, not -2");
}

TEST(ToolkitSequences, StartAndStep) {
  EXPECT_TRUE(all(seqai_(3, -2, 4) == ivec{3, 1, -1, -3}));
  EXPECT_EQ(seqai_(3, 1, 0).n_elem, 0u);
  EXPECT_TRUE(all(seqaby_(1, 3, 3) == ivec{1, 4, 7}));
  EXPECT_TRUE(identical(seqaby_(2.5, 7.0, 1), vec{2.5}));
  // a running sum: element i is not a + i * step when rounding accumulates
  vec r = seqaby_(0.0, 0.1, 10);
  double s = 0;
  for (int i = 0; i < 9; ++i) s += 0.1;
  EXPECT_EQ(r(9), s);
  EXPECT_NE(r(9), 9 * 0.1);
  for (auto f : {std::function<void()>([] { seqaby_(0.0, 1.0, 0); }), std::function<void()>([] { seqaby_(0, 1, 0); })})
    EXPECT_EQ(thrown(f), "Col::row(): indices out of bounds or incorrectly used");
}

TEST(ToolkitSequences, AdaptiveGrid) {
  vec x = {0.05, 0.1, 0.15, 0.2, 0.5, 0.9, 0.95};
  struct Case { vec x; double a, b; int n, k; vec out; } cases[] = {
      {x, 0, 1, 5, 2, {0, 0.25, 1}},
      {x, 0, 1, 5, 0, {0, 0.25, 0.5, 0.75, 1}},
      {x, 0, 1, 2, 2, {0, 1}},
      {x, 0.3, 0.8, 2, 0, {0.3, 0.8}},
      {x, 0.3, 0.8, 2, 1, {0.8}},
      {x, 1, 1, 3, 2, {1}},
      {x, 2, 1, 3, 2, {2}},
      {vec(), 0, 1, 4, 1, {1}},
      // a widened cell may end beyond b; b is then not appended
      {vec{0.1, 0.6, 1.5, 1.6}, 0, 1, 3, 1, {0, 1.5}},
      // the widening reaches the last observation while the walk is short of
      // b: the remaining stretch merges into one last cell
      {vec{0.05, 0.1}, 0, 1, 5, 2, {0, 1}},
  };
  for (const Case& cs : cases) {
    vec got = seqa1mixed0_(cs.x, cs.a, cs.b, cs.n, cs.k);
    EXPECT_TRUE(approx_equal(got, cs.out, "absdiff", 1e-15)) << got.t();
  }
  EXPECT_EQ(thrown([&] { seqa1mixed0_(x, 0, 1, 1, 2); }), "Mat::operator(): index out of bounds");
  EXPECT_EQ(thrown([&] { seqa1mixed0_(vec{0.2, datum::nan}, 0, 1, 4, 1); }), "sort(): detected NaN");
  // a step lost to rounding would never reach b
  EXPECT_EQ(thrown([] { seqa1mixed0_(vec{1e10}, 1e10, 1e10 + 1, 1000000000, 0); }).rfind(
                "seqa1mixed0_: grid step", 0),
            0u);
}
