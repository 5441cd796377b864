// The mixture table in its standard-deviation form and the component draw,
// against R's own weighted sampling on the same stream.
#include <gtest/gtest.h>
#include "support_r.h"
#include "zuk/logvariance/logvariance.h"

using namespace arma;

namespace {
// Labels (0-based) that R draws for each observation, one sample() per row,
// with probabilities proportional to w N(ystar | h + mu, s^2) formed as given
// by the R expression lw (log weights, shifted by their maximum).
const char* const replay =
    "lab <- integer(length(ys)); for (i in seq_along(ys)) {"
    " lw <- log(w) + dnorm(ys[i], h[i] + mu, s, log = TRUE);"
    " lab[i] <- sample(0:(length(w) - 1), 1, TRUE, exp(lw - max(lw))) }; lab";

// The label whose (mean, sd) row out holds, or -1.
ivec labelsof(const mat& out, const mat& ms) {
  ivec lab(out.n_rows);
  lab.fill(-1);
  for (uword i = 0; i < out.n_rows; ++i)
    for (uword k = 0; k < ms.n_rows; ++k)
      if (out(i, 0) == ms(k, 0) && out(i, 1) == ms(k, 1)) lab(i) = static_cast<int>(k);
  return lab;
}
}  // namespace

TEST(MixtureDraw, StandardDeviationTable) {
  const mat v = makemixt_(), s = makemixts_();
  ASSERT_EQ(s.n_rows, 10u);
  ASSERT_EQ(s.n_cols, 3u);
  EXPECT_TRUE(approx_equal(s.cols(0, 1), v.cols(0, 1), "absdiff", 0.0));
  for (uword j = 0; j < 10; ++j) EXPECT_EQ(s(j, 2), std::sqrt(v(j, 2)));
}

TEST(MixtureDraw, EqualsRsWeightedSampling) {
  Rcpp::RNGScope scope;
  const mat tab = makemixts_();
  rseed(5);
  // near every component, including the differences -20 and 2, and far
  // beyond them (+-200), where every level-scale weight underflows
  vec ys = rvec("c(rnorm(40, 0, 3), -20, 2, 200, -200, 95, -125)");
  vec h = rvec("c(rnorm(40), 0, 0, 0, 0, 0, 0)");
  rseed(77);
  const mat out = muvgenlmx_(ys, h, tab);
  PutRNGstate();  // R's weighted sampling draws in the caller's scope
  const double next = rnum("runif(1)");
  ASSERT_EQ(out.n_rows, ys.n_elem);
  ASSERT_EQ(out.n_cols, 2u);
  const ivec lab = labelsof(out, tab.cols(1, 2));
  rset("ys", ys);
  rset("h", h);
  rset("w", vec(tab.col(0)));
  rset("mu", vec(tab.col(1)));
  rset("s", vec(tab.col(2)));
  reval("set.seed(77)");
  const ivec want = Rcpp::as<ivec>(reval(replay));
  EXPECT_TRUE(all(lab == want));
  EXPECT_EQ(next, rnum("runif(1)"));  // one uniform per observation
  // -20 sits on the last component; the far observations on the widest
  EXPECT_EQ(lab(40), 9);
  for (uword i = 42; i < 46; ++i) EXPECT_EQ(lab(i), 9);
}

TEST(MixtureDraw, UnderflowKeepsTheComponentShares) {
  Rcpp::RNGScope scope;
  // two components of one location and scale, 60 sds away: every level-scale
  // weight is 0, yet the shares are exactly the weights 0.3 and 0.7
  const vec w = {0.3, 0.7}, mu = {0, 0}, s = {1, 1};
  const mat ms = {{10, 1}, {20, 1}};
  const int N = 4000;
  const vec ys(N, fill::value(60.0)), h(N, fill::zeros);
  const Rcpp::IntegerVector labels = Rcpp::seq(0, 1);
  mat out(N, 2);
  rseed(8);
  muvgenlmx_(ys, h, ms, w, mu, s, labels, vec(2, fill::ones), out);
  reval("set.seed(8)");
  const vec want = rvec("sample(c(10, 20), 4000, TRUE, c(0.3, 0.7))");
  EXPECT_TRUE(approx_equal(vec(out.col(0)), want, "absdiff", 0.0));
  const double share = accu(out.col(0) == 20.0) / double(N);
  EXPECT_NEAR(share, 0.7, 4 * std::sqrt(0.21 / N));
  // the helper itself: underflow, ordinary weights, and a not-a-number input
  const vec q = mixprobs_(vec({-3000, -3000}), w);
  EXPECT_NEAR(q(0), 0.3, 1e-14);
  // subnormal level-scale weights keep only a few digits: the log scale again
  const vec qs = mixprobs_(vec({-740.0, -740.0}), w);
  EXPECT_NEAR(qs(0), 0.3, 1e-14);
  const vec lp = {-1.0, -2.5};
  const vec plain = mixprobs_(lp, w);
  const vec direct = w % exp(lp);
  EXPECT_TRUE(approx_equal(plain, direct / accu(direct), "absdiff", 0.0));
  EXPECT_FALSE(mixprobs_(vec({datum::nan, -1.0}), w).is_finite());
  EXPECT_FALSE(mixprobs_(vec({-datum::inf, -datum::inf}), w).is_finite());
}

TEST(MixtureDraw, WorkVectorFormMatchesAndKeepsOtherRows) {
  Rcpp::RNGScope scope;
  const mat tab = makemixts_();
  const vec ys = {-1, 0.5, -4, 1};
  const vec h = {0.2, 0, 1, -1, 99};
  rseed(9);
  const mat a = muvgenlmx_(ys, h, tab);
  mat out(6, 2);
  out.fill(-7);
  rseed(9);
  muvgenlmx_(ys, h, tab.cols(1, 2), tab.col(0), tab.col(1), tab.col(2), Rcpp::seq(0, 9),
             vec(10, fill::ones), out);
  EXPECT_TRUE(approx_equal(out.rows(0, 3), a, "absdiff", 0.0));
  EXPECT_TRUE(all(vectorise(out.rows(4, 5)) == -7.0));
  // the variance table is taken as standard deviations without complaint
  rseed(9);
  const mat b = muvgenlmx_(ys, h, makemixt_());
  for (uword i = 0; i < b.n_rows; ++i)
    EXPECT_TRUE(any(makemixt_().col(2) == b(i, 1)));
}

TEST(MixtureDraw, EmptyInputAndSizeErrors) {
  Rcpp::RNGScope scope;
  const mat tab = makemixts_();
  rseed(3);
  const mat e = muvgenlmx_(vec(), vec(), tab);
  EXPECT_EQ(e.n_rows, 0u);
  EXPECT_EQ(e.n_cols, 2u);
  const double next = rnum("runif(1)");
  rseed(3);
  EXPECT_EQ(next, rnum("runif(1)"));  // nothing drawn
  auto message = [](auto f) {
    try { f(); } catch (std::exception& ex) { return std::string(ex.what()); }
    return std::string("no error");
  };
  const vec ys = {0.1, 0.2, 0.3};
  EXPECT_NE(message([&] { muvgenlmx_(ys, vec({0.0, 0.0}), tab); })
                .find("Mat::operator(): index out of bounds"), std::string::npos);
  EXPECT_NE(message([&] { muvgenlmx_(ys, ys, mat(tab.cols(0, 1))); })
                .find("Mat::col(): index out of bounds"), std::string::npos);
  EXPECT_NE(message([&] { muvgenlmx_(ys, ys, mat(tab.rows(0, 8))); }).find("addition"),
            std::string::npos);
  mat small(2, 2);
  EXPECT_NE(message([&] {
              muvgenlmx_(ys, ys, tab.cols(1, 2), tab.col(0), tab.col(1), tab.col(2),
                         Rcpp::seq(0, 9), vec(10, fill::ones), small);
            }).find("Mat::row(): index out of bounds"),
            std::string::npos);
  // an observation that is not a number has no component probabilities
  EXPECT_NE(message([&] { muvgenlmx_(vec({datum::nan}), vec({0.0}), tab); })
                .find("Probabilities must be finite and non-negative!"),
            std::string::npos);
}
