// Internal panel variants against the routines' bodies: the precision-factor
// draw with a given dimension, the random effects drawn by the precision-form
// normal draw into a caller's vector, and the coefficient moments through the
// toolkit's positive-definite Woodbury form.
#include <gtest/gtest.h>
#include "support_r.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/routines.h"

using namespace arma;

namespace {

// Four individuals with 3, 2, 4, 3 rows; k = 2, q = 2.
struct paneldata {
  vec y, beta{0.5, -1.0};
  mat X, W, Dinv{{1.5, 0.4}, {0.4, 0.8}};
  ivec T{3, 2, 4, 3};
  paneldata() {
    reval("set.seed(71); Xp <- cbind(1, rnorm(12)); Wp <- cbind(1, rnorm(12)); yp <- rnorm(12)");
    X = rmat("Xp");
    W = rmat("Wp");
    y = rvec("yp");
  }
};

}  // namespace

TEST(PanelInternal, FactorDrawWithGivenDimension) {
  Rcpp::RNGScope scope;
  const mat R = {{2.0, 0.3, -0.1}, {0.0, 1.5, 0.2}, {0.0, 0.0, 0.9}};
  rseed(72);
  const vec a = rmvn0_(R, 3);
  rseed(72);
  EXPECT_TRUE(approx_equal(a, rmvn0(R), "absdiff", 0.0));
  rseed(72);
  rset("R", R);
  EXPECT_TRUE(approx_equal(a, rvec("backsolve(R, rnorm(3))"), "absdiff", 1e-14));
  EXPECT_THROW(rmvn0_(R, 2), std::logic_error);
}

TEST(PanelInternal, RandomEffectsByPrecisionFormDraw) {
  Rcpp::RNGScope scope;
  const paneldata p;
  vec Wb(14);
  Wb.fill(7.0);
  rseed(73);
  const mat Br = bipanelgen_(p.y, 4, p.X, 2, p.W, 2, p.T, p.beta, 0.6, p.Dinv, Wb);
  rseed(73);
  const Rcpp::List g = bipanelgen(p.y, 4, p.X, 2, p.W, 2, p.T, p.beta, 0.6, p.Dinv);
  const mat Brr = Rcpp::as<mat>(g["Br"]);
  const vec Wbr = Rcpp::as<vec>(g["Wb"]);
  EXPECT_TRUE(approx_equal(Br, Brr, "absdiff", 1e-12));
  EXPECT_TRUE(approx_equal(Wb.rows(0, 11), Wbr, "absdiff", 1e-12));
  // rows beyond the individuals keep the caller's values
  EXPECT_EQ(Wb(12), 7.0);
  EXPECT_EQ(Wb(13), 7.0);

  // only the first n individuals are written
  Wb.fill(7.0);
  const mat B2 = bipanelgen_(p.y, 2, p.X, 2, p.W, 2, p.T, p.beta, 0.6, p.Dinv, Wb);
  EXPECT_EQ(B2.n_cols, 2u);
  EXPECT_TRUE(all(Wb.rows(5, 13) == 7.0));
  EXPECT_TRUE(all(Wb.rows(0, 4) != 7.0));

  vec shortWb(10, fill::zeros);
  EXPECT_THROW(bipanelgen_(p.y, 4, p.X, 2, p.W, 2, p.T, p.beta, 0.6, p.Dinv, shortWb),
               std::logic_error);
  const ivec Tlong{3, 2, 4, 4};
  EXPECT_THROW(bipanelgen_(p.y, 4, p.X, 2, p.W, 2, Tlong, p.beta, 0.6, p.Dinv, Wb),
               std::logic_error);
}

TEST(PanelInternal, CoefficientMomentsThroughPositiveDefiniteInverse) {
  const paneldata p;
  const mat B0inv = {{0.1, 0.0}, {0.0, 0.2}};
  const mat B0ib0 = B0inv * vec{1.0, -1.0};
  vec bhat;
  mat Bcov;
  const mat Binv = betapanelupdate_(p.y, 4, p.X, 2, p.W, 2, p.T, 0.6, p.Dinv, B0ib0,
                                    B0inv, bhat, Bcov);
  const Rcpp::List u = betapanelupdate(p.y, 4, p.X, 2, p.W, 2, p.T, 0.6, p.Dinv, B0ib0, B0inv);
  EXPECT_TRUE(approx_equal(Binv, Rcpp::as<mat>(u["Binv"]), "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(bhat, Rcpp::as<vec>(u["bhat"]), "reldiff", 1e-10));
  EXPECT_TRUE(approx_equal(Bcov * Binv, eye(2, 2), "absdiff", 1e-12));

  // an indefinite random-effects precision: the positive-definite inverse refuses it
  const mat Dbad = {{-50.0, 0.0}, {0.0, -50.0}};
  EXPECT_THROW(betapanelupdate_(p.y, 4, p.X, 2, p.W, 2, p.T, 0.6, Dbad, B0ib0, B0inv, bhat,
                                Bcov),
               std::runtime_error);
}
