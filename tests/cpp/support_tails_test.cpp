// Binary-model latent draws and log-likelihood kernels far in the tail of the
// link, where the half-line the response selects has a probability too small
// for the probability scale.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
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
