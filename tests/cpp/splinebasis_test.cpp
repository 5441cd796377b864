// The cubic-spline basis and the smoothness-parameter blocks of the additive
// spline regression.
#include <gtest/gtest.h>
#include "zuk/splinebasis/splinebasis.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {

// Unequal spacings, so that nothing holds only because the knots are even.
const vec uneven = {-1.0, -0.2, 0.5, 0.7, 1.9, 2.4, 4.0};

}  // namespace

TEST(SplineBasis, EqualKnotsGiveTheNaturalCubicSpline) {
  const vec knots = regspace<vec>(0.0, 1.5, 12.0);  // 9 knots
  const uword m = knots.n_elem;
  rset("knots", knots);
  reval("x <- c(seq(0, 12, length.out = 97), 0.3, 11.99)");
  const vec x = rvec("x");
  const tesksplinemakedat sp = makesplinedat_(x, knots, 1, 0, 1);
  ASSERT_EQ(sp.basis.n_rows, x.n_elem);
  ASSERT_EQ(sp.basis.n_cols, m - 1);
  // column c: the natural spline through the unit ordinates at knot c + 1,
  // minus the one through the unit ordinates at knot 0
  const mat ref = rmat(
      "nat <- function(j) splinefun(knots, replace(numeric(length(knots)), j, 1),"
      "  method = 'natural')(x);"
      "sapply(2:length(knots), function(j) nat(j) - nat(1))");
  EXPECT_LT(abs(sp.basis - ref).max(), 1e-12);
  const mat dref = rmat(
      "dnat <- function(j) splinefun(knots, replace(numeric(length(knots)), j, 1),"
      "  method = 'natural')(x, deriv = 1);"
      "sapply(2:length(knots), function(j) dnat(j) - dnat(1))");
  EXPECT_LT(abs(sp.dbasis - dref).max(), 1e-11);
}

TEST(SplineBasis, KnotRowsLinesDerivativesAndRange) {
  const uword m = uneven.n_elem;
  // at the knots: knot 0 gives -1 everywhere, knot j the unit row j - 1
  const tesksplinemakedat atk = makesplinedat_(uneven, uneven, 1, 0, 1);
  EXPECT_LT(abs(atk.basis.row(0) + 1.0).max(), 1e-14);
  EXPECT_LT(abs(atk.basis.rows(1, m - 1) - eye(m - 1, m - 1)).max(), 1e-14);

  const vec x = regspace<vec>(-1.0, 0.01, 4.0);
  const tesksplinemakedat sp = makesplinedat_(x, uneven, 1, 0, 1);
  // ordinates on a straight line (summing to zero, as the reduction needs)
  const double b = 0.7, a = -b * mean(uneven);
  const vec line = a + b * uneven;
  EXPECT_LT(abs(sp.slopemap * line - b).max(), 1e-12);
  EXPECT_LT(abs(sp.basis * line.rows(1, m - 1) - (a + b * x)).max(), 1e-12);
  EXPECT_LT(abs(sp.dbasis * line.rows(1, m - 1) - b).max(), 1e-12);
  EXPECT_LT(abs((sp.valuebasis + sp.slopebasis * sp.slopemap) * line - (a + b * x)).max(), 1e-12);

  // the derivative design against central differences, away from the knots
  const double eps = 1e-6;
  const vec xs = {-0.9, -0.5, 0.1, 0.6, 1.0, 2.0, 3.3, 3.95};
  const mat fd = (makesplinedat_(xs + eps, uneven, 1, 0, 1).basis -
                  makesplinedat_(xs - eps, uneven, 1, 0, 1).basis) / (2 * eps);
  EXPECT_LT(abs(makesplinedat_(xs, uneven, 1, 0, 1).dbasis - fd).max(), 1e-7);

  // zero rows outside the knot range and for NaN; the last knot is inside
  const vec out = {-1.0001, 4.0001, datum::nan, 4.0};
  const tesksplinemakedat o = makesplinedat_(out, uneven, 1, 0, 1);
  EXPECT_EQ(abs(o.basis.rows(0, 2)).max(), 0.0);
  EXPECT_EQ(abs(o.dbasis.rows(0, 2)).max(), 0.0);
  EXPECT_LT(abs(o.basis.row(3) - mat(eye(m - 1, m - 1)).row(m - 2)).max(), 1e-14);

  // the slope system: E has the left-interval weight below the diagonal
  EXPECT_NEAR(sp.tridiag(1, 0), 0.8 / 1.5, 1e-15);
  EXPECT_NEAR(sp.tridiag(1, 2), 0.7 / 1.5, 1e-15);
  EXPECT_TRUE(approx_equal(sp.tridiag * sp.slopemap, sp.slopeproj, "absdiff", 1e-12));
  EXPECT_DOUBLE_EQ(sp.spacing(0), -1.0);
  EXPECT_NEAR(sp.spacing(4), 1.2, 1e-15);
}

TEST(SplineBasis, OrnsteinUhlenbeckDifferences) {
  const tesksplinemakedat sp = makesplinedat_(uneven, uneven, 1, 0, 1);
  const mat& Q = sp.oufwd;
  const vec& h = sp.spacing;
  ASSERT_EQ(Q.n_rows, uneven.n_elem - 1);
  const vec th = {0.3, -1.2, 0.8, 2.0, -0.4, 1.1};
  const vec qt = Q * th;
  EXPECT_DOUBLE_EQ(qt(0), th(0));
  EXPECT_DOUBLE_EQ(qt(1), th(1));
  for (uword i = 2; i < th.n_elem; ++i)
    EXPECT_NEAR(qt(i), ((th(i) - th(i - 1)) - (1 - h(i)) * (th(i - 1) - th(i - 2))) /
                           std::sqrt(h(i + 1)), 1e-13);
  EXPECT_TRUE(Q.is_trimatl());
  // four knots leave one O-U row, row 2
  const mat Q4 = makesplinedat_(vec{0.5}, vec{0, 1, 3, 4}, 1, 0, 1).oufwd;
  EXPECT_EQ(Q4.n_rows, 3u);
  EXPECT_EQ(accu(Q4.rows(0, 1) != eye(2, 3)), 0u);
  EXPECT_NE(Q4(2, 0), 0.0);
}

TEST(SplineBasis, KnotScaleTakesTheSpacingsOfTheDampingFactors) {
  // the spacings h behind the factors 1 - h of the O-U rows; of uneven's,
  // the last (1.6) is the longest and damps nothing
  const tesksplinemakedat sp = makesplinedat_(uneven, uneven, 1, 0, 1);
  const mat& Q = sp.oufwd;
  double damped = 0.0;
  for (uword i = 2; i < Q.n_rows; ++i)
    damped = std::max(damped, 1.0 - Q(i, i - 2) * std::sqrt(sp.spacing(i + 1)));
  teskreg a;
  a.Kls.set_size(2);  // the second block linear, without knots
  a.Kls(0) = uneven;
  knotscale_ s;
  s.add(a);
  EXPECT_NEAR(s.largest, damped, 1e-14);
  EXPECT_NEAR(s.largest, 1.2, 1e-14);
  // over the designs of a call: a wider one raises it, a narrower one not
  teskreg b;
  b.Kls.set_size(1);
  b.Kls(0) = vec{0.0, 0.5, 3.0, 3.5, 9.0};
  s.add(b);
  EXPECT_DOUBLE_EQ(s.largest, 2.5);
  s.add(a);
  EXPECT_DOUBLE_EQ(s.largest, 2.5);
  knotscale_ none;
  none.add(teskreg());
  EXPECT_EQ(none.largest, 0.0);
}

TEST(SplineBasis, FewerThanThreeKnotsStopWithBoundsErrors) {
  const vec x = {0.5};
  EXPECT_EQ(thrown([&] { makesplinedat_(x, vec{0, 1}, 1, 0, 1); }),
            "Mat::operator(): index out of bounds");
  EXPECT_EQ(thrown([&] { makesplinedat_(x, vec{0}, 1, 0, 1); }),
            "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_EQ(thrown([&] { makesplinedat_(x, vec(), 1, 0, 1); }),
            "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_EQ(makesplinedat_(x, vec{0, 1, 2}, 1, 0, 1).basis.n_cols, 2u);
}

TEST(SmoothingBlocks, MakeB0invScalesOnlyTheListedBlocks) {
  const mat A = {{4, 1, 0, 0, 0}, {1, 3, 0, 0, 0}, {0, 0, 2, 0.5, 0},
                 {0, 0, 0.5, 5, 0}, {0, 0, 0, 0, 7}};
  const ivec kf = {2, 2, 1};
  EXPECT_TRUE(approx_equal(makeB0inv_(A, vec{1, 1, 1}, kf, 5, 3), A, "absdiff", 0));
  const mat R = makeB0inv_(A, vec{2, 10, 3}, kf, 5, 2);
  mat E = A;
  E.submat(0, 0, 1, 1) *= 2;
  E.submat(2, 2, 3, 3) *= 10;
  EXPECT_TRUE(approx_equal(R, E, "absdiff", 1e-15));
  EXPECT_FALSE(thrown([&] { makeB0inv_(A, vec{1, 1, 1}, kf, 4, 3); }).empty());
  EXPECT_EQ(thrown([&] { makeB0inv_(A, vec{1, 1, 1}, ivec{2, 0, 1}, 5, 3); }),
            "Mat::submat(): indices out of bounds or incorrectly used");
}

TEST(SmoothingBlocks, LamstgenDrawsTheGammaConditional) {
  Rcpp::RNGScope scope;
  const ivec kf = {1, 3};
  field<vec> b0(2);
  b0(0) = vec{0.5};
  b0(1) = vec{0, 1, -1};
  field<mat> L(2);
  L(0) = mat(1, 1, fill::value(2.0));
  L(1) = mat{{1, 0.5, 0}, {0, 2, 0.3}, {0, 0, 1.5}};
  const vec beta = {1.5, 0.2, 0.4, -0.1};
  const vec v0 = {3, 5}, d0 = {2, 4}, c = {2, 0.5};
  vec nu1 = {-1, -1, 9}, d1 = {-1, -1, 9}, lam = {-1, -1, 9};
  rseed(3);
  const vec ls = lamstgen_(beta, b0, L, kf, v0, d0, 2, c, nu1, d1, lam);
  // rate sums and shapes by hand, the draws from R's rgamma in block order
  const double uu0 = std::pow(2.0 * 1.0, 2) / 2.0;
  const vec r1 = L(1) * (beta.rows(1, 3) - b0(1));
  const double uu1 = dot(r1, r1) / 0.5;
  EXPECT_NEAR(d1(0), uu0 + 2, 1e-13);
  EXPECT_NEAR(d1(1), uu1 + 4, 1e-13);
  EXPECT_EQ(nu1(0), 4.0);
  EXPECT_EQ(nu1(1), 8.0);
  EXPECT_EQ(nu1(2), 9.0);  // beyond nblocks: untouched
  EXPECT_EQ(d1(2), 9.0);
  EXPECT_EQ(lam(2), 9.0);
  rset("sh", vec{2.0, 4.0});
  rset("rt", vec{d1(0) / 2, d1(1) / 2});
  const vec ref = rvec("set.seed(3); c(rgamma(1, sh[1], rt[1]), rgamma(1, sh[2], rt[2]))");
  EXPECT_LT(abs(ls - ref).max(), 1e-12 * abs(ref).max());
  EXPECT_LT(abs(lam - join_cols(ls / c, vec{9})).max(), 1e-15);

  // many draws at beta = b0 have the moments of the prior updated by the
  // block size: shape (kf + nu0)/2, rate d0/2
  const vec bz = join_cols(b0(0), b0(1));
  const int G = 20000;
  vec s(G);
  for (int g = 0; g < G; ++g) s(g) = lamstgen_(bz, b0, L, kf, v0, d0, 2, c, nu1, d1, lam)(1);
  const double mean1 = 4.0 / 2.0, sd1 = std::sqrt(4.0) / 2.0;
  EXPECT_NEAR(arma::mean(s), mean1, 4 * sd1 / std::sqrt(double(G)));
  // the sample sd's own sd, from the gamma's kurtosis 3 + 6/shape
  EXPECT_NEAR(arma::stddev(s), sd1, 4 * std::sqrt(3.5) / 2 * sd1 / std::sqrt(double(G)));
}

TEST(FunctionEstimates, MeansAndSdsOverDrawsClampedAtZero) {
  Rcpp::RNGScope scope;
  rseed(6);
  const int n = 300;
  field<mat> Bls(3);
  Bls(0) = mat(n, 2, fill::ones);
  Bls(1) = rmat("matrix(rnorm(300 * 4), 300)");
  Bls(2) = rmat("matrix(runif(300, -2, 2))");
  const ivec kf = {2, 4, 1};
  mat betam = rmat("matrix(rnorm(7 * 50), 7)");
  mat gsd(1, 1, fill::value(5.0));
  const mat gh = calculateghatgsd_(Bls, kf, betam, n, gsd);
  ASSERT_EQ(gh.n_rows, uword(n));
  ASSERT_EQ(gh.n_cols, 2u);
  ASSERT_EQ(gsd.n_cols, 2u);
  // block by block against all function draws at once, divisor m
  const mat G1 = Bls(1) * betam.rows(2, 5), G2 = Bls(2) * betam.row(6);
  EXPECT_LT(abs(gh.col(0) - mean(G1, 1)).max(), 1e-12);
  EXPECT_LT(abs(gsd.col(0) - stddev(G1, 1, 1)).max(), 1e-10);
  EXPECT_LT(abs(gh.col(1) - mean(G2, 1)).max(), 1e-12);
  EXPECT_LT(abs(gsd.col(1) - abs(Bls(2)) * stddev(betam.row(6), 1)).max(), 1e-10);

  // identical draws: the mean of squares minus the squared mean rounds to
  // either side of zero, and the sd must come out zero, never NaN
  const mat same = repmat(betam.col(0), 1, 7);
  calculateghatgsd_(Bls, kf, same, n, gsd);
  EXPECT_TRUE(gsd.is_finite());
  EXPECT_LT(gsd.max(), 1e-6);
  const mat G1s = Bls(1) * same.rows(2, 5);
  const vec diff = mean(square(G1s), 1) - square(mean(G1s, 1));
  EXPECT_TRUE(any(diff < 0.0));  // the case the clamp is for does occur here
}
