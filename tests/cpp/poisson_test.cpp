// The Poisson Metropolis-Hastings blocks reuse factors formed once per run;
// their draws and densities must be those of the reference draws and
// densities that factor on every call.
#include <gtest/gtest.h>
#include "zuk/regression/regression.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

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
