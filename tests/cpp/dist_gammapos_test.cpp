// The gamma draw that must stay positive: against R's rgamma under the same
// seed, a draw that underflowed (to 0 or into the subnormals, by a tiny shape
// or by the rate) is the least normal double, and every other draw is R's own
// value, bit for bit, with the same generator calls.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "support_r.h"
#include "zuk/distributions/distributions.h"

namespace {

struct Case {
  int seed;
  double shape, rate;
  bool floored;  // R's draw underflows, so the least normal double is expected
  const char* what;
};

}  // namespace

TEST(DistGammaPos, UnderflowedDrawsAreTheLeastNormalDoubleAndOthersAreR) {
  Rcpp::RNGScope scope;
  const double least = std::numeric_limits<double>::min();
  const Case cases[] = {
      {531, 0.01, 1.0, true, "R's draw is exactly 0"},
      {531, 2.0, 1.0, false, "same seed, ordinary shape"},
      {5490, 0.01, 1.0, true, "R's draw is subnormal"},
      {1, 1e-300, 1.0, true, "a shape so small that every draw is 0"},
      {1, 1.0, 1e308, true, "the rate carries an ordinary draw below DBL_MIN"},
      {7, 1.0, 1e308, false, "the rate leaves it just above DBL_MIN"},
      {2, 3.5, 0.25, false, "an ordinary shape and rate"},
      {3, 0.0, 1.0, false, "shape 0 is the point mass at 0: no draw, no floor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rseed(c.seed);
    const double g = rndgpos_(c.shape, c.rate);
    const double after = rnum("runif(1)");
    rseed(c.seed);
    rset("shape", c.shape);
    rset("rate", c.rate);
    const double ref = rnum("rgamma(1, shape) / rate");
    EXPECT_EQ(rnum("runif(1)"), after);
    if (c.floored) {
      EXPECT_LT(ref, least);
      EXPECT_EQ(g, least);
    } else {
      EXPECT_EQ(g, ref);
    }
  }
}

TEST(DistGammaPos, InvalidParametersAreLeftAsRndgGivesThem) {
  Rcpp::RNGScope scope;
  rseed(4);
  EXPECT_TRUE(std::isnan(rndgpos_(-1.0, 1.0)));
  EXPECT_TRUE(std::isnan(rndgpos_(R_PosInf, 1.0)));
  // an infinite or non-positive rate is no gamma distribution: nothing to
  // keep positive
  EXPECT_EQ(rndgpos_(1e-300, R_PosInf), 0.0);
  EXPECT_TRUE(rndgpos_(2.0, -1.0) < 0.0);
}
