// Scalar draws against R's own r* functions under the same seed, the number
// of generator calls each draw makes (the next runif(1) tells), and the
// composed draws against their definition computed in R from the same stream.
#include <gtest/gtest.h>
#include <cmath>
#include "support_r.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

namespace {

// The uniform R would draw next, leaving the stream where it was found.
double nextunif() { return rnum("{s <- .Random.seed; u <- runif(1); .Random.seed <<- s; u}"); }

// Requires equal dimensions as well as element-wise equality with tolerance 0.
bool same(const mat& a, const mat& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && approx_equal(a, b, "absdiff", 0.0);
}

}  // namespace

TEST(DistDraws, UniformAndNormalFollowRStreamColumnByColumn) {
  Rcpp::RNGScope scope;
  rseed(1);
  // The matrix is filled column by column, so r(0) and r(1) form column 0, just as R's reshape
  // orders them. The scalar draw then takes r(6).
  const mat Z = rndn_(2, 3);
  const double z7 = rndn_();
  rseed(1);
  const vec r = rvec("rnorm(7)");
  EXPECT_TRUE(same(Z, reshape(r.head(6), 2, 3)));
  EXPECT_EQ(z7, r(6));

  rseed(2);
  const vec u = rndu_(5);
  const mat U = rndu_(2, 2);
  const double u1 = rndu_();
  rseed(2);
  const vec ru = rvec("runif(10)");
  EXPECT_TRUE(same(u, ru.head(5)));
  EXPECT_TRUE(same(U, reshape(ru.subvec(5, 8), 2, 2)));
  EXPECT_EQ(u1, ru(9));
}

TEST(DistDraws, EmptySizesDrawNothingAndNegativeSizesFail) {
  Rcpp::RNGScope scope;
  rseed(3);
  // Every empty draw below must leave the stream exactly where before found it.
  const double before = nextunif();
  EXPECT_EQ(rndu_(0, 3).n_cols, 3u);
  EXPECT_EQ(rndu_(3, 0).n_rows, 3u);
  EXPECT_EQ(rndn_(0).n_elem, 0u);
  EXPECT_EQ(rndc_(vec()).n_elem, 0u);
  EXPECT_EQ(rndc_(mat(0, 3)).n_cols, 3u);
  EXPECT_EQ(nextunif(), before);
  // Negative sizes throw rather than yielding empty results.
  EXPECT_THROW(rndu_(-1), std::exception);
  EXPECT_THROW(rndn_(2, -3), std::exception);
}

TEST(DistDraws, ShiftedUniformConsumesItsDraws) {
  Rcpp::RNGScope scope;
  rseed(4);
  // With equal bounds every entry is exactly 5, yet the next check shows four uniforms were
  // consumed.
  const mat F = rndu1_(4, 1, 5.0, 5.0);
  EXPECT_TRUE(all(vectorise(F) == 5.0));
  const double next = nextunif();
  rseed(4);
  EXPECT_EQ(next, rnum("{runif(4); runif(1)}"));
  rseed(4);
  const mat V = rndu1_(2, 2, 3.0, 1.0);
  rseed(4);
  // Bounds 3 and 1 give 3 - 2u, that is, first + (second - first) * u. The 1e-15 tolerance allows
  // for a different order of arithmetic.
  EXPECT_TRUE(approx_equal(V, reshape(rvec("runif(4)"), 2, 2) * -2.0 + 3.0, "absdiff", 1e-15));
}

TEST(DistDraws, BetaAndChisqEqualRbetaAndRchisq) {
  Rcpp::RNGScope scope;
  rseed(5);
  const double b1 = rndb_(2.0, 3);
  const vec b = rndb_(3, 0.5, 2.0);
  const mat B = rndb_(2, 2, 1.5, 1.5);
  rseed(5);
  EXPECT_EQ(b1, rnum("rbeta(1, 2, 3)"));
  EXPECT_TRUE(same(b, rvec("rbeta(3, 0.5, 2)")));
  EXPECT_TRUE(same(B, reshape(rvec("rbeta(4, 1.5, 1.5)"), 2, 2)));
  rseed(5);
  // Passing the second shape as an int or as a double gives the same scalar draw from the same
  // seed.
  const double b2 = rndb_(2.0, 3.0);
  EXPECT_EQ(b1, b2);

  rseed(6);
  const vec c = rndc_(3, 2.5);
  const mat C = rndc_(2, 2, 4.0);
  const double c1 = rndc_(7.0);
  rseed(6);
  EXPECT_TRUE(same(c, rvec("rchisq(3, 2.5)")));
  EXPECT_TRUE(same(C, reshape(rvec("rchisq(4, 4)"), 2, 2)));
  EXPECT_EQ(c1, rnum("rchisq(1, 7)"));
}

TEST(DistDraws, InvalidChisqDegreesGiveNaNWithoutDraws) {
  Rcpp::RNGScope scope;
  rseed(7);
  const double before = nextunif();
  // Negative or infinite degrees give NaN, and zero degrees give exact zeros, with none of these
  // consuming the stream.
  EXPECT_TRUE(rndc_(5, -1.0).has_nan());
  EXPECT_TRUE(std::isnan(rndc_(R_PosInf)));
  EXPECT_TRUE(all(rndc_(3, 0.0) == 0.0));
  EXPECT_EQ(nextunif(), before);
  rseed(7);
  // Elements are drawn in order, and the invalid middle element yields NaN without a draw. So c(2)
  // equals the second rchisq call, not the third.
  const vec c = rndc_(vec({3.0, -1.0, 4.0}));
  // Column-major order: the degrees go 3, -2, 5, 4, so R's sequence of calls is 3, 5, 4 with the
  // NaN entry skipped.
  const mat M = rndc_(mat({{3.0, 5.0}, {-2.0, 4.0}}));
  rseed(7);
  EXPECT_EQ(c(0), rnum("rchisq(1, 3)"));
  EXPECT_TRUE(std::isnan(c(1)));
  EXPECT_EQ(c(2), rnum("rchisq(1, 4)"));
  EXPECT_EQ(M(0, 0), rnum("rchisq(1, 3)"));
  EXPECT_TRUE(std::isnan(M(1, 0)));
  EXPECT_EQ(M(0, 1), rnum("rchisq(1, 5)"));
  EXPECT_EQ(M(1, 1), rnum("rchisq(1, 4)"));
  rseed(7);
  rndc_(vec({3.0, -1.0, 4.0}));
  const double next = nextunif();
  rseed(7);
  // Only the two valid elements advance the stream.
  EXPECT_EQ(next, rnum("{rchisq(1, 3); rchisq(1, 4); runif(1)}"));
}

TEST(DistDraws, GammaAndInverseGammaEqualRgamma) {
  Rcpp::RNGScope scope;
  rseed(8);
  const mat G = rndg_(2, 3, 1.7);
  // The fourth argument divides the draw, acting as a rate: entries are rgamma(0.4) / 2.5.
  const mat Gr = rndg_(2, 1, 0.4, 2.5);
  const double g1 = rndg_(3.0), g2 = rndg_(3.0, 4.0);
  // The inverse form returns the second argument divided by a gamma draw with the first as shape,
  // for example 3 / rgamma(1, 2).
  const double ig = rndig_(2.0, 3.0);
  const vec igv = rndig_(2, 2.0, 3.0);
  const mat igm = rndig_(1, 2, 2.0, 3.0);
  rseed(8);
  EXPECT_TRUE(same(G, reshape(rvec("rgamma(6, 1.7)"), 2, 3)));
  EXPECT_TRUE(same(Gr, rvec("rgamma(2, 0.4)") / 2.5));
  EXPECT_EQ(g1, rnum("rgamma(1, 3)"));
  EXPECT_EQ(g2, rnum("rgamma(1, 3)") / 4.0);
  EXPECT_EQ(ig, 3.0 / rnum("rgamma(1, 2)"));
  EXPECT_TRUE(same(igv, 3.0 / rvec("rgamma(2, 2)")));
  // The 1x2 matrix is compared with the transposed column of two draws.
  EXPECT_TRUE(same(igm, (3.0 / rvec("rgamma(2, 2)")).t()));

  rseed(9);
  const double before = nextunif();
  // Shape 0 gives exact zeros, a negative shape gives non-finite values, and the inverse form with
  // shape 0 gives +Inf, all without draws.
  EXPECT_TRUE(all(vectorise(rndg_(2, 2, 0.0)) == 0.0));
  EXPECT_TRUE(rndg_(3, 1, -1.0).is_finite() == false);
  EXPECT_EQ(rndig_(0.0, 2.0), R_PosInf);
  EXPECT_EQ(nextunif(), before);
  // Per-element shapes: the zero entry gives 0 and draws nothing, so gv(2) is R's second call.
  const vec gv = rndg_(vec({2.0, 0.0, 3.0}));
  const mat gm = rndg_(mat({{2.0, 0.5}}));
  rseed(9);
  EXPECT_EQ(gv(0), rnum("rgamma(1, 2)"));
  EXPECT_EQ(gv(1), 0.0);
  EXPECT_EQ(gv(2), rnum("rgamma(1, 3)"));
  EXPECT_EQ(gm(0, 0), rnum("rgamma(1, 2)"));
  EXPECT_EQ(gm(0, 1), rnum("rgamma(1, 0.5)"));
}

// The ratio-of-uniforms method written out in R from the same uniforms.
TEST(DistDraws, SmallShapeGammaFollowsItsRatioOfUniforms) {
  Rcpp::RNGScope scope;
  // The reference draws u = d*U1 and t = (w*U2 - 2/e)/u, accepting when 2 log u <= t - exp(t/a).
  // It returns exp(t/a) for a >= 0.01 and t/a otherwise, so tiny shapes come back on the log
  // scale.
  reval("rou <- function(n, a) { e <- exp(1); d <- (a/e)^(a/2); w <- 2*a/e/(e - a) + 2/e;"
        " out <- numeric(n); for (i in seq_len(n)) repeat { u <- d*runif(1);"
        " t <- (w*runif(1) - 2/e)/u; r <- t/a; g <- exp(r);"
        " if (2*log(u) <= t - g) { out[i] <- if (a >= 0.01) g else r; break } }; out }");
  // The shapes straddle the 0.01 switch. The next-uniform check proves the same number of
  // rejections in C++ and in R.
  for (double a : {0.005, 0.01, 0.3, 1.0, 2.0}) {
    rseed(10);
    const vec g = rndgale1_(6, a);
    const double next = nextunif();
    rseed(10);
    rset("a", a);
    EXPECT_TRUE(approx_equal(g, rvec("rou(6, a)"), "reldiff", 1e-13)) << a;
    EXPECT_EQ(next, rnum("runif(1)")) << a;
  }
  rseed(11);
  const mat M = rndgale1_(2, 2, 0.5);
  rseed(11);
  EXPECT_TRUE(approx_equal(M, reshape(rvec("rou(4, 0.5)"), 2, 2), "reldiff", 1e-13));
  // Shape 0 gives -Inf. 0.001 is below the switch, so its log-scale values all fall below -50.
  EXPECT_TRUE(all(rndgale1_(3, 0.0) == R_NegInf));
  EXPECT_TRUE(all(rndgale1_(3, 0.001) < -50.0));
}

TEST(DistDraws, SmallShapeGammaMomentsAndDispatch) {
  Rcpp::RNGScope scope;
  rseed(12);
  const vec g = rndgale1_(20000, 0.5);
  // mean 0.5 and variance 0.5 of Gamma(0.5, 1)
  EXPECT_NEAR(mean(g), 0.5, 4.0 * std::sqrt(0.5 / 20000));
  rseed(13);
  const mat a = rndgnew_(2, 2, 1.0);
  rseed(13);
  // At shape 1 the dispatcher uses the ratio-of-uniforms draw; just above 1 it matches R's rgamma
  // instead.
  EXPECT_TRUE(same(a, rndgale1_(2, 2, 1.0)));
  rseed(13);
  const mat b = rndgnew_(2, 2, 1.0000001);
  rseed(13);
  EXPECT_TRUE(same(b, reshape(rvec("rgamma(4, 1.0000001)"), 2, 2)));
}

// Shapes the method cannot accept would reject forever: refused with an error.
TEST(DistDraws, SmallShapeGammaRefusesShapesItCannotDraw) {
  Rcpp::RNGScope scope;
  // NaN, negative shapes and shapes from 2.7182818 upward are refused. The R reference's w divides
  // by e - a, and 2.7 is accepted below.
  for (double a : {R_NaN, -0.5, 2.718281828459045, 3.0, R_PosInf, 2.7182818})
    EXPECT_THROW(rndgale1_(1, a), Rcpp::exception) << a;
  EXPECT_THROW(rndgnew_(1, 1, R_NaN), Rcpp::exception);
  EXPECT_THROW(rndgnew_(1, 1, -0.5), Rcpp::exception);
  try {
    rndgale1_(2, R_NaN);
  } catch (const std::exception& e) {
    // The message must name the shape and show the NaN value it got.
    EXPECT_NE(std::string(e.what()).find("shape"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("got NaN"), std::string::npos) << e.what();
  }
  // A count of 0 returns empty before the shape is checked.
  EXPECT_EQ(rndgale1_(0, R_NaN).n_elem, 0u);
  EXPECT_NO_THROW(rndgale1_(2, 2.7));
}

TEST(DistDraws, WishartFollowsBartlettOrder) {
  Rcpp::RNGScope scope;
  const mat S = {{2.0, 0.3, 0.1}, {0.3, 1.0, -0.2}, {0.1, -0.2, 1.5}};
  rset("S", S);
  rseed(14);
  const mat W = rndw_(6.5, S);
  const double next = nextunif();
  rseed(14);
  // Bartlett order: the draws come row by row as A11, A21, A22, A31, A32, A33. The diagonal
  // entries are sqrt of chi-squares with df, df-1 and df-2, and the entries below the diagonal are
  // normals. The result is U' A A' U with U = chol(S) upper.
  const mat ref = rmat("{df <- 6.5; A <- matrix(0, 3, 3); A[1,1] <- sqrt(rchisq(1, df));"
                       " A[2,1] <- rnorm(1); A[2,2] <- sqrt(rchisq(1, df - 1));"
                       " A[3,1] <- rnorm(1); A[3,2] <- rnorm(1); A[3,3] <- sqrt(rchisq(1, df - 2));"
                       " U <- chol(S); t(U) %*% A %*% t(A) %*% U}");
  EXPECT_TRUE(approx_equal(W, ref, "reldiff", 1e-12));
  EXPECT_EQ(next, rnum("runif(1)"));

  rseed(15);
  // For a 1x1 scale the draw reduces to 2.5 times one chi-square with df degrees.
  const mat W1 = rndw_(3.0, mat(1, 1, fill::value(2.5)));
  rseed(15);
  EXPECT_NEAR(W1(0, 0), 2.5 * rnum("rchisq(1, 3)"), 1e-13);

  // An antisymmetric change to the off-diagonal leaves the symmetric part of S unchanged and gives
  // the same draw. Sa itself must not be altered.
  mat Sa = S;
  Sa(0, 1) += 0.4;
  Sa(1, 0) -= 0.4;
  rseed(16);
  const mat Wa = rndw_(6.5, Sa);
  rseed(16);
  EXPECT_TRUE(approx_equal(Wa, rndw_(6.5, S), "reldiff", 1e-12));
  EXPECT_EQ(Sa(0, 1), S(0, 1) + 0.4);
}

TEST(DistDraws, WishartFailuresAndTheirDraws) {
  Rcpp::RNGScope scope;
  rseed(17);
  // A non-square scale fails with a logic_error.
  EXPECT_THROW(rndw_(5.0, mat(2, 3, fill::ones)), std::logic_error);
  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  try {
    rndw_(5.0, N);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "chol(): decomposition failed");
  }
  const double next = nextunif();
  rseed(17);
  // The indefinite scale fails in chol only after the 2x2 Bartlett draws (rchisq 5, rnorm, rchisq
  // 4) have been made.
  EXPECT_EQ(next, rnum("{rchisq(1, 5); rnorm(1); rchisq(1, 4); runif(1)}"));
  EXPECT_THROW(rndiw_(5.0, mat(2, 2, fill::zeros)), std::runtime_error);
  // Negative degrees of freedom give NaN rather than an error.
  EXPECT_TRUE(rndw_(-1.0, mat(1, 1, fill::value(1.0))).has_nan());
}

TEST(DistDraws, WishartAndInverseWishartMeans) {
  Rcpp::RNGScope scope;
  const mat S = {{1.0, 0.5}, {0.5, 2.0}};
  const double df = 8.0;
  const int n = 4000;
  mat mw(2, 2, fill::zeros), miw(2, 2, fill::zeros), sw(2, 2, fill::zeros), siw(2, 2, fill::zeros);
  rseed(18);
  for (int i = 0; i < n; ++i) {
    const mat W = rndw_(df, S), IW = rndiw_(df, S);
    mw += W;
    sw += square(W);
    miw += IW;
    siw += square(IW);
  }
  mw /= n;
  miw /= n;
  // Per-element standard error of the mean, taken from the first and second sample moments. The
  // inverse-Wishart mean is S/(df - p - 1) with p = 2.
  const mat sew = sqrt((sw / n - square(mw)) / n), seiw = sqrt((siw / n - square(miw)) / n);
  EXPECT_TRUE(all(vectorise(abs(mw - df * S) < 4.0 * sew))) << mw;
  EXPECT_TRUE(all(vectorise(abs(miw - S / (df - 3.0)) < 4.0 * seiw))) << miw;
}

TEST(DistDraws, DirichletBothFormsFromTheSameGammas) {
  Rcpp::RNGScope scope;
  // The zero concentration gets no gamma draw and a weight of exactly 0. Both forms must give
  // identical vectors.
  const vec conc = {1.0, 0.0, 2.0};
  rseed(19);
  const vec d1 = rndiric_(conc);
  const double next = nextunif();
  rseed(19);
  const vec d2 = randiric_(conc);
  rseed(19);
  const vec g = rvec("c(rgamma(1, 1), 0, rgamma(1, 2))");
  EXPECT_TRUE(approx_equal(d1, g / accu(g), "absdiff", 1e-15));
  EXPECT_TRUE(same(d1, d2));
  EXPECT_EQ(d1(1), 0.0);
  EXPECT_EQ(next, rnum("runif(1)"));
  EXPECT_EQ(rndiric_(vec()).n_elem, 0u);
  // A negative concentration gives NaN.
  EXPECT_TRUE(rndiric_(vec({1.0, -1.0})).has_nan());
}
