// Log-gamma and the normal and t distribution functions against R's own.
#include <gtest/gtest.h>
#include <cmath>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {
// Short names for infinity and NaN, used in the test inputs below.
const double Inf = datum::inf, NaN = datum::nan;
}

// Compared bit for bit with R's lgamma at the poles 0 and -2, at 1e-300, 1e306, both infinities
// and NaN, through the vector, scalar and matrix forms.
TEST(ToolkitDistfun, LogGammaEqualsR) {
  vec x = {1, 2, 0.5, -1.5, 0, -2, 1e-300, 171.7, 1e306, 3.25, -0.5, Inf, -Inf, NaN};
  vec r = Rcpp::as<vec>(Rcpp::Function("lgamma")(x));
  EXPECT_TRUE(identical(lngammav_(x), r));
  for (uword i = 0; i < x.n_elem; ++i) {
    EXPECT_TRUE(identical(vec{lngamma_(x(i))}, vec{r(i)}));
    EXPECT_TRUE(identical(vec{lngamma(x(i))}, vec{r(i)}));
  }
  // head(12) drops the last two inputs, -Inf and NaN, so that 12 values fill a 3 by 4 matrix.
  mat X = reshape(x.head(12), 3, 4);
  EXPECT_TRUE(identical(lngamma_(X), reshape(r.head(12), 3, 4)));
  EXPECT_EQ(lngamma_(mat()).n_rows, 0u);
  EXPECT_EQ(lngamma_(1.0), 0.0);
  EXPECT_NEAR(lngamma_(0.5), std::log(std::sqrt(datum::pi)), 1e-15);
  // The log of the absolute value: Gamma(-1.5) = 4 sqrt(pi) / 3.
  EXPECT_NEAR(lngamma_(-1.5), std::log(4 * std::sqrt(datum::pi) / 3), 1e-15);
  EXPECT_EQ(lngamma_(0.0), Inf);
}

TEST(ToolkitDistfun, LogGammaSumsAndMultivariate) {
  // The sum lgamma(1) + lgamma(2) + lgamma(3) = 0 + 0 + log 2; an empty vector gives 0.
  EXPECT_NEAR(lngammap_(vec{1, 2, 3}), std::log(2.0), 1e-15);
  EXPECT_EQ(lngammap_(vec()), 0.0);
  for (double a : {0.7, 3.0, 12.5}) EXPECT_EQ(lnmgamma_(1, a), lngamma_(a));
  // For p = 2, p(p - 1)/4 = 0.5, and the terms are lgamma(3) and lgamma(2.5).
  EXPECT_NEAR(lnmgamma_(2, 3), 0.5 * std::log(datum::pi) + std::lgamma(3.0) + std::lgamma(2.5), 1e-14);
  EXPECT_EQ(lnmgamma_(0, 2.5), 0.0);
  // p(p-1)/4 log(pi) + sum_j lgamma(a - (j-1)/2), written out in R
  double r = rnum("p <- 5; a <- 4.3; p * (p - 1) / 4 * log(pi) + sum(lgamma(a - (0:(p - 1)) / 2))");
  EXPECT_NEAR(lnmgamma_(5, 4.3), r, 1e-12);
}

TEST(ToolkitDistfun, NormalAndTEqualR) {
  vec x = {0, -1.3, 2.7, 40, -40, Inf, -Inf, NaN, 1e-8};
  // The probabilities -0.1 and 1.1 lie outside [0, 1], so the inverses must match whatever R
  // returns for them.
  vec p = {0, 1, 0.5, 0.975, 0.025, 1e-12, -0.1, 1.1, NaN};
  Rcpp::Function pnorm("pnorm"), qnorm("qnorm"), pt("pt"), qt("qt");
  vec rp = Rcpp::as<vec>(pnorm(x)), rq = Rcpp::as<vec>(qnorm(p));
  EXPECT_TRUE(identical(cdfnv_(x), rp));
  EXPECT_TRUE(identical(cdfn_(mat(reshape(x, 3, 3))), mat(reshape(rp, 3, 3))));
  EXPECT_TRUE(identical(cdfninv_(p), rq));
  EXPECT_TRUE(identical(cdfninv_(mat(reshape(p, 3, 3))), mat(reshape(rq, 3, 3))));
  for (uword i = 0; i < x.n_elem; ++i) {
    EXPECT_TRUE(identical(vec{cdfn_(x(i))}, vec{rp(i)}));
    EXPECT_TRUE(identical(vec{cdfninv_(p(i))}, vec{rq(i)}));
  }
  // The negative degrees of freedom, -1, must also give R's result.
  for (double nu : {0.5, 3.0, 30.0, -1.0}) {
    vec rpt = Rcpp::as<vec>(pt(x, nu));
    vec rqt = Rcpp::as<vec>(qt(p, nu));
    EXPECT_TRUE(identical(cdftv_(x, nu), rpt));
    EXPECT_TRUE(identical(cdft_(mat(reshape(x, 3, 3)), nu), mat(reshape(rpt, 3, 3))));
    EXPECT_TRUE(identical(cdftinv_(p, nu), rqt));
    EXPECT_TRUE(identical(cdftinv_(mat(reshape(p, 3, 3)), nu), mat(reshape(rqt, 3, 3))));
    EXPECT_TRUE(identical(vec{cdft_(x(1), nu)}, vec{rpt(1)}));
    EXPECT_TRUE(identical(vec{cdftinv_(p(3), nu)}, vec{rqt(3)}));
  }
  EXPECT_EQ(cdfn_(0.0), 0.5);
  // The normal quantile at probability 0 is -Inf.
  EXPECT_EQ(cdfninv_(0.0), -Inf);
  EXPECT_NEAR(cdfninv_(0.975), 1.959963984540054, 1e-15);
  EXPECT_EQ(cdft_(0.0, 4.0), 0.5);
  EXPECT_EQ(cdftinv_(0.5, 4.0), 0.0);
  EXPECT_EQ(cdfn_(mat()).n_elem, 0u);
}
