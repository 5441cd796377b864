// The state object of the Gaussian regression with a log-linear error
// variance: what each run stores, which members stay as constructed, and the
// exact beta ordinate of its reduced step.
#include <gtest/gtest.h>
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "support_r.h"

using namespace arma;

namespace {

// A small heteroskedastic regression built in R, with the prior pieces the
// sampler would hand to the state.
struct Het {
  // y is the response, and B0invb0 and D0invd0 are each a prior precision times its prior mean:
  // B0inv times (0.5, 0) and D0inv times (0, 0.2).
  vec y, B0invb0, D0invd0;
  // X holds the mean regressors and W the log-variance regressors, both 20 by 2 with an intercept
  // column; B0inv and D0inv are the matching prior precisions.
  mat X, W, B0inv, D0inv;
};

Het hetdata() {
  reval("set.seed(3); n <- 20; X <- cbind(1, rnorm(n)); W <- cbind(1, runif(n, -1, 1));"
        "y <- drop(X %*% c(1, -0.5) + exp(0.5 * W %*% c(-0.3, 0.8)) * rnorm(n));"
        "B0inv <- solve(diag(c(4, 2))); B0invb0 <- drop(B0inv %*% c(0.5, 0));"
        "D0inv <- solve(diag(2)); D0invd0 <- drop(D0inv %*% c(0, 0.2))");
  // The brace list follows Het's declaration order (the three vectors, then the four matrices), so
  // each pull must stay in its slot.
  return {rvec("y"), rvec("B0invb0"), rvec("D0invd0"), rmat("X"), rmat("W"),
          rmat("B0inv"), rmat("D0inv")};
}

teskregghetnufixed make(const Het& d, int n0, int m) {
  // The delta prior pieces come before the beta prior pieces, which is the reverse of Het's field
  // order.
  return teskregghetnufixed(d.y, d.X, d.W, makemixts_(), d.D0invd0, d.D0inv, d.B0invb0, d.B0inv,
                            n0, m);
}

}  // namespace

TEST(HetregState, InitialRunKeepsTheLastThousandIterations) {
  Rcpp::RNGScope scope;
  const Het d = hetdata();
  mat bd[2], dd[2];
  for (int r = 0; r < 2; ++r) {
    // Runs r = 0 and r = 1 use n0 = 0 and n0 = 4 on one reseeded stream, so their stored draws can
    // be compared with a shift.
    const int n0 = 4 * r;
    teskregghetnufixed st = make(d, n0, 30);
    vec betacur = {0.5, 0.0}, deltacur = {0.0, 0.2};
    mat mix(20, 2, fill::zeros);
    bd[r].zeros(2, 1000);
    dd[r].zeros(2, 1000);
    rseed(8);
    st.initialrun(betacur, deltacur, mix, bd[r], dd[r]);
    // col ends at 999, the last index of the 1000 stored columns.
    EXPECT_EQ(st.col, 999);
    EXPECT_EQ(st.flagdelta, 0);
    EXPECT_EQ(st.pdfbeta, 0.0);
    EXPECT_TRUE(all(st.betastar == 1.0) && all(st.deltastar == 1.0));
    // The current values are left equal to the last stored column.
    EXPECT_TRUE(all(betacur == bd[r].col(999)) && all(deltacur == dd[r].col(999)));
  }
  // the same stream with n0 = 4 stores iterations 4 ... 1003
  EXPECT_TRUE(all(vectorise(bd[1].cols(0, 995) == bd[0].cols(4, 999))));
  EXPECT_TRUE(all(vectorise(dd[1].cols(0, 995) == dd[0].cols(4, 999))));
}

TEST(HetregState, MainRunRecordsOrdinatesAndRr1IsTheExactBetaOrdinate) {
  Rcpp::RNGScope scope;
  const Het d = hetdata();
  teskregghetnufixed st = make(d, 0, 6);
  vec betacur = {0.5, 0.0}, deltacur = {0.0, 0.2};
  mat mix(20, 2, fill::zeros), bd(2, 1000), dd(2, 1000), betam(2, 6), deltam(2, 6);
  rowvec row(6, fill::zeros);
  rseed(9);
  st.initialrun(betacur, deltacur, mix, bd, dd);
  // The point estimates are the row means over the 1000 stored draws of the initial run.
  const vec deltapoint = mean(dd, 1), betapoint = mean(bd, 1);
  st.mainrun(betacur, deltacur, mix, betam, deltam, deltapoint, row);
  EXPECT_EQ(st.flagdelta, 1);
  EXPECT_EQ(st.pdfbeta, 0.0);
  EXPECT_TRUE(row.is_finite());
  EXPECT_TRUE(all(betam.col(5) == betacur) && all(deltam.col(5) == deltacur));

  // Copies of the current state show that rr1 reads it but never moves it.
  const vec bkeep = betacur, dkeep = deltacur;
  double postbeta = 0.0;
  vec s2v;
  rseed(10);
  st.rr1(deltapoint, betapoint, postbeta, s2v);
  const double after = rnum("runif(1)");
  EXPECT_TRUE(all(betacur == bkeep) && all(deltacur == dkeep));
  // k normals and nothing else
  EXPECT_EQ(after, rnum("set.seed(10); invisible(rnorm(2)); runif(1)"));
  rset("dp", deltapoint);
  rset("bp", betapoint);
  // s2v holds the variances exp(W dp) at the delta point.
  EXPECT_TRUE(approx_equal(s2v, rvec("exp(drop(W %*% dp))"), "reldiff", 1e-13));
  // This is the log normal density of bp under N(bm, P^-1): sum log diag U is half of log det P,
  // and for k = 2 the -k/2 log 2pi term is -log(2 pi).
  const double ref = rnum(
      "s2 <- exp(drop(W %*% dp)); P <- B0inv + crossprod(X / s2, X);"
      "bm <- solve(P, B0invb0 + crossprod(X / s2, y)); U <- chol(P);"
      "sum(log(diag(U))) - log(2 * pi) - sum((U %*% (bp - bm))^2) / 2");
  EXPECT_NEAR(postbeta, ref, 1e-10);
}

TEST(HetregState, ComponentDrawWritesOnlyTheFirstNRows) {
  Rcpp::RNGScope scope;
  const Het d = hetdata();
  teskregghetnufixed st = make(d, 0, 21);
  st.ytil = log(square(d.y));
  st.h.zeros();
  // mix has three rows more than the 20 observations, filled with 7 so that any write past row 19
  // would show.
  mat mix(23, 2, fill::value(7.0));
  rseed(1);
  st.musgenlmx_(mix);
  EXPECT_TRUE(all(vectorise(mix.rows(20, 22)) == 7.0));
  for (uword i = 0; i < 20; ++i) {
    // Each drawn value must occur in the matching column of st.mixms.
    EXPECT_TRUE(any(st.mixms.col(0) == mix(i, 0)));
    EXPECT_TRUE(any(st.mixms.col(1) == mix(i, 1)));
  }
}
