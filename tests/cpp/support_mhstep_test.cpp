// The Metropolis-Hastings step.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

TEST(SupportMhstep, DecisionFollowsRsUniforms) {
  Rcpp::RNGScope scope;
  vec cand = {1, 2}, cur = {3, 4};
  const int N = 20000;
  // lpcand - lpcur + lqcur - lqcand = log 0.3
  double lpc = std::log(0.3) - 1, lpu = -2, lqu = 0.5, lqc = 1.5;
  rseed(17);
  ivec accs(N);
  for (int i = 0; i < N; ++i) {
    double lp = 0, lq = 0;
    int acc = -1;
    // acc starts at -1 so the test sees that the call sets it. lp and lq receive the log values of
    // whichever vector is kept.
    vec kept = mhstep_(cand, cur, lpc, lpu, lqu, lqc, lp, lq, acc);
    accs(i) = acc;
    if (acc == 1) {
      EXPECT_TRUE(approx_equal(kept, cand, "absdiff", 0));
      EXPECT_EQ(lp, lpc);
      EXPECT_EQ(lq, lqc);
    } else {
      ASSERT_EQ(acc, 0);
      EXPECT_TRUE(approx_equal(kept, cur, "absdiff", 0));
      EXPECT_EQ(lp, lpu);
      EXPECT_EQ(lq, lqu);
    }
  }
  double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  // The log ratio is formed in the same order as the sum the comment above gives. The reference
  // accepts when log(u) <= h, with one uniform per call.
  rset("h", ((lpc - lpu) + lqu) - lqc);
  reval(std::string("set.seed(17); acc <- as.integer(log(runif(") + std::to_string(N) +
        ")) <= h); after <- runif(1)");
  EXPECT_TRUE(all(accs == Rcpp::as<ivec>(reval("acc"))));
  EXPECT_EQ(after, rnum("after"));
  double rate = mean(conv_to<vec>::from(accs));
  // Four binomial standard errors: 4 * sqrt(0.21 / 20000) is about 0.013.
  EXPECT_NEAR(rate, 0.3, 4 * std::sqrt(0.3 * 0.7 / N));
}

TEST(SupportMhstep, BoundaryRatios) {
  Rcpp::RNGScope scope;
  vec cand = {1}, cur = {2};
  double lp, lq;
  int acc;
  const double inf = datum::inf, nan = datum::nan;
  struct Case { double lpc, lpu, lqu, lqc; int acc; };
  // Cases: a log ratio of 0 (always accepted, since log u < 0), -inf (rejected), +inf (accepted),
  // NaN (rejected), and an infinite candidate proposal density (rejected).
  for (Case c : {Case{-1, -1, 2, 2, 1}, Case{-inf, 0, 0, 0, 0}, Case{inf, 0, 0, 0, 1},
                 Case{nan, 0, 0, 0, 0}, Case{0, 0, 0, inf, 0}}) {
    // The decision is random, so each case is repeated 20 times.
    for (int rep = 0; rep < 20; ++rep) {
      mhstep_(cand, cur, c.lpc, c.lpu, c.lqu, c.lqc, lp, lq, acc);
      EXPECT_EQ(acc, c.acc) << c.lpc << " " << c.lpu << " " << c.lqu << " " << c.lqc;
    }
  }
}
