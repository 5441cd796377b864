// Binary-model latent draws and log-likelihood kernels far in the tail of the
// link, where the half-line the response selects has a probability too small
// for the probability scale.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"

using namespace arma;

namespace {

// N draws at one index mu with response y, from seed 17.
vec latent(double y, double mu, double nu, uword N) {
  rseed(17);
  const vec yy(N, fill::value(y)), mm(N, fill::value(mu));
  if (std::isinf(nu)) return zgenbinprobit(yy, static_cast<int>(N), mm, ones<vec>(N));
  return zgenbintprobit_(yy, static_cast<int>(N), mm, nu);
}

}  // namespace

// At a probit index of -8 the old inversion drew the latent mean as 0.111
// against 0.121 and put some draws below 0.
TEST(SupportTails, ProbitLatentDrawsFarInTheTail) {
  Rcpp::RNGScope scope;
  const uword N = 20000;
  for (double mu : {-8.0, -8.3, -12.0, -40.0}) {
    for (double y : {1.0, 0.0}) {
      const double m = y == 1.0 ? mu : -mu;  // the mirror case for y = 0
      const vec z = latent(y, m, datum::inf, N);
      ASSERT_TRUE(z.is_finite());
      if (y == 1.0) EXPECT_TRUE(all(z > 0.0)) << m;
      else EXPECT_TRUE(all(z < 0.0)) << m;
      // moments of N(m, 1) truncated to the selected half-line: with a the
      // standardised bound, E = lam and Var = 1 + a lam - lam^2 for e > a
      rset("a", std::abs(m));
      const double lam = rnum("exp(dnorm(a, log = TRUE) - pnorm(a, lower.tail = FALSE, log.p = TRUE))");
      const double a = std::abs(m);
      const double sd = std::sqrt(1.0 + a * lam - lam * lam);
      const double exact = y == 1.0 ? m + lam : m - lam;
      EXPECT_NEAR(mean(z), exact, 4.0 * sd / std::sqrt(static_cast<double>(N))) << m;
      EXPECT_NEAR(stddev(z), sd, 0.05 * sd) << m;
    }
  }
}

// The t link's tail is heavy: a tail probability below 1e-12 needs a large
// index, and the truncated mean is checked against a numerical integral.
TEST(SupportTails, TLinkLatentDrawsFarInTheTail) {
  Rcpp::RNGScope scope;
  const uword N = 20000;
  const double nu = 30.0;
  for (double mu : {-14.0, -20.0}) {
    rset("mu", mu);
    rset("nu", nu);
    ASSERT_LT(rnum("pt(-mu, nu, lower.tail = FALSE)"), 1e-12);
    // moments of mu + T truncated to the positive half-line
    reval("lt <- pt(-mu, nu, lower.tail = FALSE, log.p = TRUE);"
          "dens <- function(z) exp(dt(z - mu, nu, log = TRUE) - lt);"
          "m1 <- integrate(function(z) z * dens(z), 0, Inf, rel.tol = 1e-10)$value;"
          "m2 <- integrate(function(z) z^2 * dens(z), 0, Inf, rel.tol = 1e-10)$value");
    const double m1 = rnum("m1"), sd = std::sqrt(rnum("m2 - m1^2"));
    vec z = latent(1.0, mu, nu, N);
    EXPECT_TRUE(all(z > 0.0)) << mu;
    EXPECT_NEAR(mean(z), m1, 4.0 * sd / std::sqrt(static_cast<double>(N))) << mu;
    z = latent(0.0, -mu, nu, N);
    EXPECT_TRUE(all(z < 0.0)) << mu;
    EXPECT_NEAR(mean(z), -m1, 4.0 * sd / std::sqrt(static_cast<double>(N))) << mu;
  }
}

// Below the tail threshold the draw is the probability-scale inversion,
// exactly as before; above it the same uniform is inverted on the log scale.
TEST(SupportTails, OrdinaryDrawsKeepTheProbabilityScaleInversion) {
  Rcpp::RNGScope scope;
  reval("y <- c(1, 1, 0, 0, 1, 0); mu <- c(-7, 3, 7, -3, -8, 8);"
        "set.seed(5); u <- runif(6); p <- pnorm(-mu);"
        "z <- mu + qnorm(u * p * (1 - 2 * y) + (p + u) * y);"
        "zt <- ifelse(y == 1, mu + qnorm(log1p(-u) + pnorm(mu, log.p = TRUE), lower.tail = FALSE, log.p = TRUE),"
        "  mu + qnorm(log(u) + pnorm(-mu, log.p = TRUE), log.p = TRUE))");
  rseed(5);
  const vec z = zgenbinprobit(rvec("y"), 6, rvec("mu"), ones<vec>(6));
  const vec zr = rvec("z"), zt = rvec("zt");
  for (uword i : {0u, 1u, 2u, 3u}) EXPECT_EQ(z(i), zr(i)) << i;
  for (uword i : {4u, 5u}) EXPECT_NEAR(z(i), zt(i), 1e-12 * std::abs(zt(i))) << i;
}

// One observation per row with index eta and the coefficient 1: each term of
// the kernel is log P(link > eta) for y = 0 and log P(link <= eta) for y = 1.
TEST(SupportTails, BinaryKernelsMatchTheLogTailsUpTo40) {
  Rcpp::RNGScope scope;
  const vec eta = regspace<vec>(0.0, 0.05, 40.0);
  const mat X(eta);
  const vec one = {1.0};
  rset("eta", eta);
  const vec up = rvec("pnorm(drop(eta), lower.tail = FALSE, log.p = TRUE)");
  const vec upt = rvec("pt(drop(eta), 5, lower.tail = FALSE, log.p = TRUE)");
  for (uword i = 0; i < eta.n_elem; ++i) {
    const vec y0 = {0.0}, y1 = {1.0};
    const mat xi = X.row(i), xm = -X.row(i);
    const double tol = 1e-12 * std::max(1.0, std::abs(up(i)));
    EXPECT_NEAR(likbinprob_(y0, xi, one), up(i), tol) << eta(i);
    EXPECT_NEAR(likbinprob_(y1, xm, one), up(i), tol) << eta(i);
    const double tolt = 1e-12 * std::max(1.0, std::abs(upt(i)));
    EXPECT_NEAR(likbinregt_(y0, xi, one, 5.0), upt(i), tolt) << eta(i);
    EXPECT_NEAR(likbinregt_(y1, xm, one, 5.0), upt(i), tolt) << eta(i);
  }
  // the sum over observations, as the samplers call it
  const vec y(eta.n_elem, fill::zeros);
  EXPECT_NEAR(likbinprob_(y, X, one), accu(up), 1e-10 * std::abs(accu(up)));
}

// Far tails out to the largest double, and the draws that rounding put on the
// wrong side (y = 1 at a mean of -7): the serial form over whole vectors and
// the probit chain's pass draw what zgenbinprobit draws, on one thread or four.
TEST(SupportTails, FarDrawsAgreeAcrossFormsAndThreads) {
  const rngchain_ rng;
  reval("set.seed(12); n <- 100000; y <- rep(0:1, n / 2);"
        "mu <- ifelse(runif(n) < 0.8, 1 - 2 * y, 2 * y - 1) * 10^runif(n, 0, 308.25);"
        "mu[seq(2, 60000, 2)] <- -7; sl <- 10^runif(n, -3, 3)");
  const vec y = rvec("y"), mu = rvec("mu"), sl = rvec("sl");
  const int n = static_cast<int>(y.n_elem);
  const uword N = y.n_elem;
  for (bool unit : {true, false}) {
    const vec s = unit ? vec(ones<vec>(N)) : sl;
    std::vector<vec> zs;
    for (int threads : {1, 4}) {
      reval("options(zuk.threads = " + std::to_string(threads) + ")");
      rseed(3);
      zs.push_back(zgenbinprobit(y, n, mu, s));
    }
    rseed(3);
    const vec zv = zgenbinprobit_(y, n, mu, s);
    EXPECT_TRUE(approx_equal(zs[0], zs[1], "absdiff", 0));
    EXPECT_TRUE(approx_equal(zs[0], zv, "absdiff", 0));
    EXPECT_TRUE(zv.is_finite());
    EXPECT_TRUE(all(zv.elem(find(y == 1)) > 0));
    EXPECT_TRUE(all(zv.elem(find(y == 0)) < 0));
    if (!unit) continue;
    // the chain's pass: X beta with one column of means and beta = 1 gives mu
    const mat X(mu);
    const vec one = {1.0};
    for (int threads : {1, 4}) {
      reval("options(zuk.threads = " + std::to_string(threads) + ")");
      rseed(3);
      probitpass_ pass(y, X, 1);
      vec e;
      pass.next(one, e, true);
      EXPECT_TRUE(approx_equal(pass.utilities(), zv, "absdiff", 0)) << threads << " threads";
    }
  }
  reval("options(zuk.threads = NULL)");
}

// y = 1 at a mean of -7: 1 - p is 1.3e-12, just above the tail threshold, so
// the probability scale is used, and a small u adds less to p than its
// rounding. The draws that then fell at or below 0 are the inversion of their
// own uniform by the excess over 0 (to first order in the tiny excess,
// -log(1 - u) over the hazard at 7); every other draw is as before.
TEST(SupportTails, DrawsRoundedOntoTheWrongSideAreInvertedByTheirExcess) {
  Rcpp::RNGScope scope;
  const uword N = 200000;
  rseed(2);
  const vec u = rndu_(static_cast<int>(N));
  rseed(2);
  const vec z = zgenbinprobit(ones<vec>(N), static_cast<int>(N), vec(N, fill::value(-7.0)), ones<vec>(N));
  const double p = cdfn_(7.0);
  const double h = rnum("exp(dnorm(7, log = TRUE) - pnorm(7, lower.tail = FALSE, log.p = TRUE))");
  uword wrong = 0;
  for (uword i = 0; i < N; ++i) {
    // the library's arithmetic for y = 1: u p (1 - 2 y) + (p + u) y
    const double a = -(u(i) * p) + (p + u(i));
    if (a == 1.0) continue;  // the log-scale route, as before
    const double old = -7.0 + cdfninv_(a);
    if (old > 0.0) {
      EXPECT_EQ(z(i), old) << i;
    } else {
      ++wrong;
      EXPECT_NEAR(z(i), -std::log1p(-u(i)) / h, 1e-6 * z(i)) << i;
    }
  }
  EXPECT_GT(wrong, 0u);
  EXPECT_TRUE(all(z > 0.0));
}
