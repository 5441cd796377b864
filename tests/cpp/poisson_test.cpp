// The Poisson Metropolis-Hastings blocks reuse factors formed once per run;
// their draws and densities must be those of the reference draws and
// densities that factor on every call.
#include <gtest/gtest.h>
#include "zuk/regression/regression.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"

using namespace arma;

namespace {

struct poissfixture {
  vec y = {0, 2, 1, 4, 3, 1, 0, 5};
  mat X;
  vec offset = vec(8, fill::value(0.1));
  vec b0 = {0.1, -0.2};
  mat B0inv = {{2.0, 0.3}, {0.3, 1.0}};
  teskreg md;
  poissfixture() {
    X = join_rows(ones(8), linspace(-1, 1, 8));
    md = betanewtpoiss_(y, X, offset, b0, B0inv);
  }
  double logpost(const vec& b) const {
    return likpoiss_(y, X, offset, b) + pdfmvn1_(b, b0, B0inv);
  }
};

}  // namespace

TEST(PoissonBlocks, StepEqualsReferenceDrawsAndDensities) {
  poissfixture f;
  Rcpp::RNGScope scope;
  const double nu = 3.0;
  vec beta = f.md.mu;
  int accepted = 0;
  for (int rep = 0; rep < 20; ++rep) {
    double lt = f.logpost(beta), lq = pdfmvt1_(beta, f.md.mu, f.md.Vinv, nu);
    double lt1 = lt, lq1 = lq;
    int acc = -1, acc1 = -1;
    Rcpp::Function("set.seed")(rep);
    vec got = betapoissgen_(f.y, f.X, f.offset, beta, lt, lq, f.b0, f.B0inv, nu,
                            f.md.mu, f.md.V, f.md.Vinv, acc);
    Rcpp::Function("set.seed")(rep);
    vec c = rndmvt_(nu, f.md.mu, f.md.V);
    vec want = mhstep_(c, beta, f.logpost(c), lt1, lq1,
                       pdfmvt1_(c, f.md.mu, f.md.Vinv, nu), lt1, lq1, acc1);
    EXPECT_EQ(acc, acc1);
    accepted += acc;
    EXPECT_TRUE(approx_equal(got, want, "absdiff", 1e-12));
    EXPECT_NEAR(lt, lt1, 1e-10);
    EXPECT_NEAR(lq, lq1, 1e-12);
    beta = got;
  }
  // both branches of the step were taken
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 20);
}

TEST(PoissonBlocks, DenominatorTermAndAlpha) {
  poissfixture f;
  Rcpp::RNGScope scope;
  const double nu = 5.0;
  vec bs = f.md.mu + 0.05;
  const double lpis = f.logpost(bs), lqs = pdfmvt1_(bs, f.md.mu, f.md.Vinv, nu);
  Rcpp::Function("set.seed")(7);
  const double got = rstpoiss_(f.y, f.X, f.offset, lpis, lqs, f.b0, f.B0inv, nu,
                               f.md.mu, f.md.V, f.md.Vinv);
  Rcpp::Function("set.seed")(7);
  vec c = rndmvt_(nu, f.md.mu, f.md.V);
  const double want =
      std::min(0.0, f.logpost(c) + lqs - lpis - pdfmvt1_(c, f.md.mu, f.md.Vinv, nu));
  EXPECT_NEAR(got, want, 1e-10);
  EXPECT_LE(got, 0.0);
  EXPECT_EQ(alphaq_(1.0, 3.0, 0.5, 0.25), 0.0);
  EXPECT_EQ(alphaq_(3.0, 1.0, 0.5, 0.25), (1.0 + 0.5) - 3.0 - 0.25);
  // a candidate whose target and proposal densities are both 0 is rejected
  const double inf = datum::inf;
  EXPECT_EQ(alphaq_(1.0, -inf, 0.5, -inf), -inf);
  EXPECT_EQ(alphaq_(1.0, datum::nan, 0.5, 0.25), -inf);
  EXPECT_EQ(alphaq_(1.0, -inf, 0.5, 0.25), -inf);
}

TEST(PoissonBlocks, LikelihoodAndModeRecord) {
  poissfixture f;
  vec b = {0.3, -0.1};
  vec eta = f.X * b + f.offset;
  Rcpp::Function dpois("dpois");
  Rcpp::NumericVector ld = dpois(Rcpp::wrap(f.y), Rcpp::wrap(exp(eta)), true);
  EXPECT_NEAR(likpoiss_(f.y, f.X, f.offset, b), Rcpp::sum(ld), 1e-10);
  // the record carries only the mode's four members
  EXPECT_EQ(f.md.mu.n_elem, 2u);
  EXPECT_EQ(f.md.grad.n_elem, 2u);
  EXPECT_TRUE(approx_equal(f.md.V * f.md.Vinv, eye(2, 2), "absdiff", 1e-10));
  EXPECT_TRUE(f.md.betam.is_empty() && f.md.beta.is_empty() && f.md.Bls.is_empty());
}

// At these counts one ulp of the coefficients moves the gradient by more than
// the absolute test allows, so only the rounding floor can end the search; it
// must end there within a few passes of the first that reaches it, at the
// mode, and not before it, whatever the passes on the way.
TEST(PoissonMode, LargeCountsStopAtTheRoundingFloor) {
  struct { const char* data; int passes; } cases[] = {
    {"set.seed(1); n <- 20000; X <- cbind(1, matrix(rnorm(n * 2), n));"
     "y <- rpois(n, 1e7); off <- rep(0, n)", 8},
    {"y <- 1e15; X <- matrix(1); off <- 0", 4},
    // the least-squares start ignores the offset: the fitted means start
    // e^600 times too large, some 600 passes from the mode
    {"set.seed(2); n <- 2000; X <- cbind(1, rnorm(n));"
     "y <- rpois(n, exp(18 + 0.1 * X[, 2])); off <- rep(600, n)", 700}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.data);
    reval(cs.data);
    const mat X = rmat("X");
    const uword k = X.n_cols;
    // a flat prior: the likelihood's own floor
    const teskreg md =
        betanewtpoiss_(rvec("y"), X, rvec("off"), zeros(k), zeros(k, k), cs.passes);
    // It stopped once the steps had become negligible: neither its last step
    // nor one more, taken in R, moves a coefficient by a millionth of its
    // posterior standard deviation.
    const vec sd = sqrt(md.V.diag());
    EXPECT_LT(max(abs(md.V * md.grad) / sd), 1e-6);
    rset("mu", md.mu);
    EXPECT_LT(rnum("f <- exp(drop(X %*% mu) + off); V <- solve(crossprod(X, X * f));"
                   "max(abs(V %*% crossprod(X, y - f)) / sqrt(diag(V)))"),
              1e-6);
  }
}

// A search that runs out of passes is an error at once: starting again from
// the prior's start would only double the time of one that cannot converge.
TEST(PoissonMode, RunningOutOfPassesIsNotRestarted) {
  // The least-squares start ignores the offset, so its fitted means are some
  // e^50 times the counts and five passes take off only five units of the
  // linear predictor; the prior's start takes the offset out and begins near
  // the mode.
  const vec y = {1, 2, 3}, off(3, fill::value(50.0)), b0 = {0.0};
  const mat X = ones(3, 1), B0inv(1, 1, fill::value(1e-6));
  double b = mean(log(y + 0.5)), crit = 0;
  for (int p = 0; p < 5; ++p) {
    const vec f = exp(X * b + off);
    const double g = accu(y - f) - B0inv(0, 0) * (b - b0(0));
    b -= g / (-B0inv(0, 0) - accu(f));
    crit = std::abs(g);
  }
  try {
    betanewtpoiss_(y, X, off, b0, B0inv, 5);
    ADD_FAILURE() << "no error after 5 passes";
  } catch (const std::exception& e) {
    // the norm is the least-squares search's, some e^45 times the counts
    EXPECT_EQ(std::string(e.what()),
              "the Newton search for the Poisson posterior mode did not converge "
              "in 5 passes (gradient L1 norm " + fmtnum_(crit) + ")");
  }
  // with the passes it needs the same search reaches the mode
  const teskreg md = betanewtpoiss_(y, X, off, b0, B0inv);
  EXPECT_NEAR(md.mu(0), std::log(2.0) - 50.0, 1e-4);
}
