// Per-observation passes on several threads, and residual cross-products
// from fixed cross-products.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "support_r.h"

using namespace arma;

TEST(SupportThreads, ProbitLatentDrawsDoNotDependOnTheThreadCount) {
  Rcpp::RNGScope scope;
  // enough observations for several threads, with some far in both tails
  reval("set.seed(3); n <- 6000; y <- rbinom(n, 1, 0.5); mu <- rnorm(n, sd = 3);"
        "mu[1:20] <- c(-40, 40, -9, 9)[rep(1:4, 5)]; sl <- sqrt(rgamma(n, 2, 2))");
  const vec y = rvec("y"), mu = rvec("mu"), sl = rvec("sl");
  reval("options(zuk.threads = 1)");
  EXPECT_EQ(nthreads_(6000), 1);
  rseed(5);
  const vec z1 = zgenbinprobit(y, 6000, mu, sl);
  const double after1 = rnum("runif(1)");
  reval("options(zuk.threads = 4)");
  EXPECT_EQ(nthreads_(6000), 4);
  EXPECT_EQ(nthreads_(300), 1);  // too little work to split
  rseed(5);
  const vec z4 = zgenbinprobit(y, 6000, mu, sl);
  const double after4 = rnum("runif(1)");
  // the serial form over whole vectors
  rseed(5);
  const vec zs = zgenbinprobit_(y, 6000, mu, sl);
  reval("options(zuk.threads = NULL)");
  EXPECT_TRUE(approx_equal(z1, z4, "absdiff", 0));
  EXPECT_TRUE(approx_equal(z1, zs, "absdiff", 0));
  EXPECT_EQ(after1, after4);
  EXPECT_TRUE(z1.is_finite());
  EXPECT_TRUE(all(z1.elem(find(y == 1)) > 0));
  EXPECT_TRUE(all(z1.elem(find(y == 0)) < 0));
}

TEST(SupportThreads, SettingFromOptionOrEnvironment) {
  reval("Sys.setenv(ZUK_NUM_THREADS = '3')");
  EXPECT_EQ(nthreads_(100000), 3);
  reval("options(zuk.threads = 2)");
  EXPECT_EQ(nthreads_(100000), 2);  // the option comes first
  reval("options(zuk.threads = NULL); Sys.setenv(ZUK_NUM_THREADS = 'two')");
  EXPECT_THROW(nthreads_(100000), std::exception);
  reval("Sys.unsetenv('ZUK_NUM_THREADS')");
  for (const char* bad : {"0", "1.5", "NA", "c(1, 2)", "'2'"}) {
    reval(std::string("options(zuk.threads = ") + bad + ")");
    EXPECT_THROW(nthreads_(100000), std::exception) << bad;
  }
  reval("options(zuk.threads = NULL)");
  EXPECT_GE(nthreads_(100000), 1);
  EXPECT_EQ(nthreads_(10), 1);
}

TEST(SupportThreads, ResidualCrossProductsEqualTheDirectPass) {
  reval("set.seed(11); n <- 500; k <- 4; d <- 3;"
        "Z <- cbind(1, matrix(rnorm(n * (k - 1)), n));"
        "Y <- Z %*% matrix(rnorm(k * d), k) + matrix(rnorm(n * d), n) * c(1, 0.1, 5)");
  const mat Y = rmat("Y"), Z = rmat("Z");
  const mat ZtZ = Z.t() * Z;
  const mat Bols = solve(ZtZ, Z.t() * Y);
  const rescross_ rc(Y, Z, ZtZ, Bols + 0.01);
  for (double step : {0.0, 0.001, 0.1, 3.0}) {
    const mat B = Bols + step * mat(rmat("matrix(rnorm(12), 4)"));
    const mat E = Y - Z * B;
    const mat direct = E.t() * E;
    mat S;
    ASSERT_TRUE(rc.at(B, S)) << step;
    EXPECT_TRUE(approx_equal(S, direct, "reldiff", 1e-11)) << step;
    EXPECT_TRUE(S.is_symmetric());
  }
  // a column-vector response, as the single-equation sampler uses it
  const rescross_ r1(Y.col(0), Z, ZtZ, Bols.col(0));
  mat S1;
  const vec b = Bols.col(0) + 0.05;
  ASSERT_TRUE(r1.at(b, S1));
  EXPECT_NEAR(S1(0, 0), dot(Y.col(0) - Z * b, Y.col(0) - Z * b), 1e-11 * S1(0, 0));
  mat bad;
  EXPECT_THROW(r1.at(vec(3, fill::zeros), bad), std::exception);
  EXPECT_THROW(rescross_(Y, Z.cols(0, 2), ZtZ, Bols), std::exception);
}

TEST(SupportThreads, ResidualCrossProductsRefuseWhereTheyWouldCancel) {
  // an almost exact fit: the residual sum is some 1e-20 of the terms
  reval("set.seed(12); n <- 200; Z <- cbind(1, rnorm(n)); y <- drop(Z %*% c(1e4, -2e4)) + 1e-6 * rnorm(n)");
  const mat Z = rmat("Z");
  const vec y = rvec("y");
  const mat ZtZ = Z.t() * Z;
  const rescross_ rc(y, Z, ZtZ, vec{0.0, 0.0});
  mat S;
  EXPECT_FALSE(rc.at(vec{1e4, -2e4}, S));
  // far from the fit the terms no longer cancel much
  EXPECT_TRUE(rc.at(vec{0.0, 1.0}, S));
  const vec e = y - Z * vec{0.0, 1.0};
  EXPECT_NEAR(S(0, 0), dot(e, e), 1e-11 * dot(e, e));
}

TEST(SupportThreads, ProbitChainPassDrawsAsTheGeneralBlockInTurn) {
  // the generator's state held for the whole test, as a routine holds it
  const rngchain_ rng;
  reval("set.seed(4); n <- 5000; X <- cbind(1, matrix(rnorm(n * 3), n));"
        "b <- c(0.3, -1, 2, 0.5); y <- as.numeric(drop(X %*% b) + rnorm(n) > 0)");
  const mat X = rmat("X");
  const vec y = rvec("y"), b = rvec("b");
  const std::vector<vec> betas{b, b + 0.1, b - 0.2};
  // the reference: the general latent block at X beta with unit scales, then
  // the coefficient draw's normals
  rseed(21);
  std::vector<vec> zs, es;
  for (const vec& beta : betas) {
    zs.push_back(zgenbinprobit(y, 5000, X * beta, ones<vec>(5000)));
    es.push_back(rndn_(4));
  }
  const double after = rndu_();
  std::vector<vec> xz1;
  for (int threads : {1, 4}) {
    reval("options(zuk.threads = " + std::to_string(threads) + ")");
    rseed(21);
    probitpass_ pass(y, X, 4);
    vec e;
    for (size_t g = 0; g < betas.size(); ++g) {
      const vec xz = pass.next(betas[g], e, g + 1 == betas.size());
      EXPECT_TRUE(approx_equal(pass.utilities(), zs[g], "absdiff", 0)) << threads << " threads";
      EXPECT_TRUE(approx_equal(e, es[g], "absdiff", 0)) << threads << " threads";
      EXPECT_TRUE(approx_equal(xz, vec(X.t() * zs[g]), "reldiff", 1e-12)) << threads << " threads";
      // X'z itself does not depend on the thread count either
      if (threads == 1) xz1.push_back(xz);
      else EXPECT_TRUE(approx_equal(xz, xz1[g], "absdiff", 0));
    }
    // the last iteration draws no uniforms ahead
    EXPECT_EQ(rndu_(), after) << threads << " threads";
  }
  reval("options(zuk.threads = NULL)");
  const vec yshort = y.head(10);
  probitpass_ shorty(yshort, X, 4), bad(y, X, 4);
  vec e;
  EXPECT_THROW(shorty.next(b, e, true), std::exception);
  EXPECT_THROW(bad.next(b.head(3), e, true), std::exception);
}
