// The single-index design and the four conditional blocks of the
// single-index sampler, against closed forms and R's own generator.
#include <gtest/gtest.h>
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {

// n observations of V0 = (1, v), x1, X (two columns) and W = (1, u), with a
// smooth g of the index x1 + X (0.5, -0.3) and log variance W (-0.5, 1).
struct siddata {
  mat V0, X, W, Xind;
  vec x1, y, atil, delta;
};

siddata makedata(int n) {
  rset("n", n);
  reval("set.seed(21); V0 <- cbind(1, rnorm(n)); x1 <- rnorm(n);"
        "X <- matrix(rnorm(2 * n), n); W <- cbind(1, runif(n, -1, 1));"
        "w <- x1 + drop(X %*% c(0.5, -0.3));"
        "y <- drop(V0 %*% c(1, 0.5)) + 2 * sin(w) +"
        "  exp(0.5 * drop(W %*% c(-0.5, 1))) * rnorm(n)");
  siddata d;
  d.V0 = rmat("V0");
  d.x1 = rvec("x1");
  d.X = rmat("X");
  d.W = rmat("W");
  d.y = rvec("y");
  d.Xind = join_rows(d.x1, d.X);
  d.atil = {0.5, -0.3};
  d.delta = {-0.5, 1.0};
  return d;
}

const ivec K7 = {7};
const vec mu0 = {0.2, -0.1, 0.3, 0.4};

}  // namespace

TEST(SingleIndexDesign, AtZeroIndexItIsTheAdditiveDesignOfX1) {
  const siddata d = makedata(60);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, zeros<vec>(2), {7, 3}, mu0);
  const teskreg a = makebasisdatOU_(d.V0, d.x1, K7, mu0);
  EXPECT_TRUE(identical(s.Bw, a.Bw));
  EXPECT_TRUE(identical(s.DBls(0), a.DBls(0)));
  EXPECT_TRUE(identical(s.A0inv, a.A0inv));
  EXPECT_TRUE(identical(s.beta0r, a.beta0r));
  EXPECT_TRUE(identical(s.Kls(0), a.Kls(0)));
  EXPECT_EQ(s.kf(0), 2);
  EXPECT_EQ(s.kf(1), 6);
  // another index, other knots: the quantiles of x1 + X atil
  const teskreg t = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  const vec w = d.Xind * vec{1.0, 0.5, -0.3};
  EXPECT_TRUE(identical(t.Bw, makebasisdatOU_(d.V0, w, K7, mu0).Bw));
  EXPECT_GT(abs(t.Kls(0) - s.Kls(0)).max(), 0.01);
}

TEST(SingleIndexDesign, LinearisationIsTheSlopeTimesX) {
  const siddata d = makedata(50);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  const vec theta = linspace<vec>(-1.0, 1.0, 8);
  mat Ztil;
  vec ytil;
  sidlinearise_(d.y, d.X, s, theta, 2, d.atil, Ztil, ytil);
  // the slope of g at w_i: the derivative basis times the spline coefficients
  const vec slope = s.DBls(0) * theta.rows(2, 7);
  for (uword i = 0; i < 50; ++i)
    for (uword j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(Ztil(i, j), slope(i) * d.X(i, j));
  EXPECT_LT(abs(ytil - (d.y - s.Bw * theta + Ztil * d.atil)).max(), 1e-13);
}

TEST(SingleIndexBlocks, CoefficientsFollowTheirClosedForm) {
  const rngchain_ rng;  // as the sampler holds one for its whole chain
  const siddata d = makedata(40);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  rset("Bw", s.Bw);
  rset("A0inv", s.A0inv);
  rset("b0", s.beta0r);
  rset("y", d.y);
  const vec lambda = {0.7, 2.5};
  const vec star = linspace<vec>(-0.5, 0.5, 8);
  rset("lam", lambda);
  rset("star", star);
  // unit weights, then weights 1/sigma at delta
  const vec wts[] = {ones<vec>(40), 1.0 / exp(0.5 * d.W * d.delta)};
  for (const vec& wt : wts) {
    rset("wt", wt);
    reval("P0 <- A0inv; P0[1:2, 1:2] <- lam[1] * P0[1:2, 1:2];"
          "P0[3:8, 3:8] <- lam[2] * P0[3:8, 3:8];"
          "M <- Bw * drop(wt); P <- P0 + crossprod(M);"
          "bm <- drop(solve(P, P0 %*% b0 + crossprod(M, drop(y) * drop(wt))));"
          "R <- chol(P); set.seed(3); draw <- bm + drop(backsolve(R, rnorm(8)));"
          "z <- R %*% (star - bm);"
          "lord <- sum(log(diag(R))) - 4 * log(2 * pi) - sum(z^2) / 2");
    for (int flag : {1, 2}) {
      rseed(3);
      vec bmean;
      mat unused, B1;
      double lord = -99.0;
      const vec th = betasingleindgen_(d.y, s, lambda, wt, flag, star, lord, bmean, unused, B1);
      EXPECT_LT(abs(th - rvec("draw")).max(), 1e-10);
      EXPECT_LT(abs(bmean - rvec("bm")).max(), 1e-10);
      EXPECT_LT(abs(B1 - rmat("P")).max(), 1e-8 * abs(B1).max());
      if (flag == 1)
        EXPECT_NEAR(lord, rnum("lord"), 1e-9);
      else
        EXPECT_EQ(lord, 0.0);
    }
  }
}

TEST(SingleIndexBlocks, SmoothnessDrawsTheTwoGammaConditionals) {
  const rngchain_ rng;  // as the sampler holds one for its whole chain
  const siddata d = makedata(40);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  const vec theta = linspace<vec>(-1.0, 2.0, 8);
  const vec v0 = {3.0, 4.0}, d0 = {2.0, 0.5}, c = {1.0, 4.0};
  vec nu1 = {0.0, 0.0, 7.0}, d1 = {0.0, 0.0, 7.0}, lambda = {0.0, 0.0, 7.0};
  rseed(8);
  const vec lamst = lamOUgen_(theta, s, v0, d0, c, nu1, d1, lambda);
  ASSERT_EQ(lamst.n_elem, 2u);
  rseed(8);
  for (uword j = 0; j < 2; ++j) {
    const uword o = j == 0 ? 0 : 2, e = j == 0 ? 1 : 7;
    const vec u = s.L0pls(j) * (theta.rows(o, e) - s.beta0rls(j));
    const double nu = double(e - o + 1) + v0(j), dd = dot(u, u) / c(j) + d0(j);
    EXPECT_DOUBLE_EQ(nu1(j), nu);
    EXPECT_NEAR(d1(j), dd, 1e-12 * dd);
    const double ref = rnum("rgamma(1, " + std::to_string(nu / 2.0) + ")") / (dd / 2.0);
    EXPECT_NEAR(lamst(j), ref, 1e-12 * ref);
    EXPECT_DOUBLE_EQ(lambda(j), lamst(j) / c(j));
  }
  EXPECT_EQ(nu1(2), 7.0);
  EXPECT_EQ(d1(2), 7.0);
  EXPECT_EQ(lambda(2), 7.0);
}

TEST(SingleIndexBlocks, AFlatFunctionLeavesTheIndexAtItsPrior) {
  const rngchain_ rng;  // as the sampler holds one for its whole chain
  const siddata d = makedata(40);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  // the spline coefficients are zero: g has no slope anywhere
  const vec theta = {1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const vec atil0 = {0.3, -0.2};
  const mat Atil0 = {{0.5, 0.1}, {0.1, 0.2}};
  const mat Ainv = inv(Atil0);
  const vec Aia0 = Ainv * atil0;
  const vec wt = 1.0 / exp(0.5 * d.W * d.delta);
  vec bmean;
  mat unused, B1;
  double lord = 0.0;
  const vec star = {0.1, 0.1};
  rseed(4);
  const int G = 4000;
  mat draws(2, G);
  for (int g = 0; g < G; ++g)
    draws.col(g) = atilsingleindgen_(d.y, d.X, s, theta, 2, d.atil, wt, Aia0, Ainv, 1,
                                     star, bmean, unused, B1, lord);
  EXPECT_LT(abs(bmean - atil0).max(), 1e-12);
  EXPECT_LT(abs(B1 - Ainv).max(), 1e-12);
  const double ref = -std::log(2.0 * datum::pi) - 0.5 * log_det_sympd(Atil0) -
                     0.5 * as_scalar((star - atil0).t() * Ainv * (star - atil0));
  EXPECT_NEAR(lord, ref, 1e-10);
  // the draws follow the prior: means within four standard errors, and the
  // covariance within its sampling error (about 2.2% of each variance here)
  const vec m = mean(draws, 1);
  for (uword j = 0; j < 2; ++j)
    EXPECT_LT(std::abs(m(j) - atil0(j)), 4.0 * std::sqrt(Atil0(j, j) / G));
  const mat C = cov(draws.t());
  for (uword i = 0; i < 2; ++i)
    for (uword j = 0; j < 2; ++j)
      EXPECT_LT(std::abs(C(i, j) - Atil0(i, j)),
                4.0 * std::sqrt((Atil0(i, i) * Atil0(j, j) + Atil0(i, j) * Atil0(i, j)) / G));
}

TEST(SingleIndexBlocks, TheVarianceBlockAloneRecoversDelta) {
  const rngchain_ rng;  // as the sampler holds one for its whole chain
  const int n = 2000;
  siddata d = makedata(n);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, zeros<vec>(4));
  // the fitted coefficients by least squares, held fixed: the residuals carry
  // the heteroskedasticity of the data
  const vec theta = solve(s.Bw, d.y);
  const mat mixtab = makemixts_();
  const vec D0invd0 = zeros<vec>(2);
  const mat D0inv = eye(2, 2) / 10.0;
  vec delta = zeros<vec>(2), bmean;
  mat unused, B1;
  double lord = 0.0;
  rseed(6);
  const int burn = 50, G = 400;
  mat draws(2, G);
  for (int g = 0; g < burn + G; ++g) {
    delta = deltasingleindgen_(d.y, s.Bw, theta, d.W, delta, mixtab, D0invd0, D0inv, 0,
                               zeros<vec>(2), bmean, unused, B1, lord);
    if (g >= burn) draws.col(g - burn) = delta;
  }
  EXPECT_EQ(lord, 0.0);
  // the posterior sd of delta (from the draws) sets the tolerance
  const vec m = mean(draws, 1), sd = stddev(draws, 0, 1);
  for (uword j = 0; j < 2; ++j)
    EXPECT_LT(std::abs(m(j) - d.delta(j)), 4.0 * sd(j)) << j;
}

TEST(SingleIndexBlocks, TheVarianceBlockDrawsComponentsThenDelta) {
  const rngchain_ rng;  // as the sampler holds one for its whole chain
  const siddata d = makedata(30);
  const teskreg s = makeBwasingleind_(d.V0, d.Xind, d.atil, K7, mu0);
  const vec theta = solve(s.Bw, d.y);
  const mat D0 = {{2.0, -0.3}, {-0.3, 1.0}};
  const mat D0inv = inv(D0);
  const vec delta0 = {-0.2, 0.1}, star = {0.0, 0.5};
  rset("e", vec(d.y - s.Bw * theta));
  rset("W", d.W);
  rset("delta", d.delta);
  rset("D0inv", D0inv);
  rset("D0id0", vec(D0inv * delta0));
  rset("star", star);
  // one uniform per observation for its component, then two normals
  reval("set.seed(9); tab <- cbind(c(0.00609, 0.04775, 0.13057, 0.20674, 0.22715, 0.18842,"
        "0.12047, 0.05591, 0.01575, 0.00115), c(1.92677, 1.34744, 0.73504, 0.02266, -0.85173,"
        "-1.97278, -3.46788, -5.55246, -8.68384, -14.65), sqrt(c(0.11265, 0.17788, 0.26768,"
        "0.40611, 0.62699, 0.98583, 1.57469, 2.54498, 4.16591, 7.33342)));"
        "ys <- log(e^2); h <- drop(W %*% delta);"
        "j <- vapply(seq_along(ys), function(i) {"
        "  q <- tab[, 1] * dnorm(ys[i], h[i] + tab[, 2], tab[, 3]);"
        "  sample.int(10L, 1L, replace = TRUE, prob = q / sum(q)) }, 0L);"
        "r <- (ys - tab[j, 2]) / tab[j, 3]; M <- W / tab[j, 3];"
        "P <- D0inv + crossprod(M); bm <- drop(solve(P, D0id0 + crossprod(M, r)));"
        "R <- chol(P); draw <- bm + drop(backsolve(R, rnorm(2))); z <- R %*% (star - bm);"
        "lord <- sum(log(diag(R))) - log(2 * pi) - sum(z^2) / 2");
  rseed(9);
  vec bmean;
  mat unused, B1;
  double lord = 0.0;
  const vec draw = deltasingleindgen_(d.y, s.Bw, theta, d.W, d.delta, makemixts_(),
                                      D0inv * delta0, D0inv, 1, star, bmean, unused, B1, lord);
  EXPECT_LT(abs(draw - rvec("draw")).max(), 1e-10);
  EXPECT_LT(abs(bmean - rvec("bm")).max(), 1e-10);
  EXPECT_LT(abs(B1 - rmat("P")).max(), 1e-9);
  EXPECT_NEAR(lord, rnum("lord"), 1e-9);
  // a residual of exactly zero has no log square
  vec y0 = d.y;
  mat B0w = s.Bw;
  y0(4) = 0.0;
  B0w.row(4).zeros();
  EXPECT_EQ(thrown([&] {
              deltasingleindgen_(y0, B0w, theta, d.W, d.delta, makemixts_(), D0inv * delta0,
                                 D0inv, 0, star, bmean, unused, B1, lord);
            }),
            "the residual of observation 5 is exactly zero, so its log squared residual is "
            "-Inf, which the log-variance block cannot use");
}
