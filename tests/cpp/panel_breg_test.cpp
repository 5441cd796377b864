// Multivariate-regression blocks against their formulas computed in R, and
// their draws against R's own generator from the same seed.
#include <gtest/gtest.h>
#include "support_r.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

namespace {

// Y = X B + E with n = 12, k = 3, d = 2, and a proper prior, set up in R.
void mvrdata() {
  // Everything is defined in R's global environment, and later rmat and rvec calls read it by
  // name; bhat solves P bhat = B0ib0 + vec(X'Y Siginv), with the k d = 6 coefficients stacked
  // response by response.
  reval(
      "set.seed(61); n <- 12; k <- 3; d <- 2;"
      "X <- cbind(1, matrix(rnorm(n * (k - 1)), n));"
      "B <- matrix(c(1, -1, 0.5, 0.2, 0.3, -0.4), k, d);"
      "Y <- X %*% B + matrix(rnorm(n * d), n) %*% chol(matrix(c(1, 0.4, 0.4, 2), 2));"
      "XtX <- crossprod(X); XtY <- crossprod(X, Y);"
      "Siginv <- solve(matrix(c(1.2, 0.3, 0.3, 1.8), 2));"
      "b0 <- seq(-1, 1, length.out = k * d);"
      "B0inv <- crossprod(matrix(rnorm(36), 6)) / 10 + diag(0.5, 6);"
      "B0ib0 <- c(B0inv %*% b0);"
      "P <- B0inv + kronecker(Siginv, XtX);"
      "bhat <- solve(P, B0ib0 + c(XtY %*% Siginv))");
}

// The shapes are checked first, so a result of the wrong dimensions fails instead of being
// compared.
bool near(const mat& a, const mat& b, double tol) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols &&
         approx_equal(a, b, "reldiff", tol);
}

}  // namespace

TEST(PanelBreg, CoefficientMomentsAreTheConjugateUpdate) {
  mvrdata();
  vec bhat;
  // The precision is returned and the mean is written into bhat.
  const mat P = Bregupdate_(rmat("XtY"), rmat("XtX"), rmat("Siginv"),
                            rvec("B0ib0"), rmat("B0inv"), bhat);
  EXPECT_TRUE(near(P, rmat("P"), 1e-12));
  EXPECT_TRUE(near(bhat, rvec("bhat"), 1e-10));

  // one response: the univariate update P = B0inv + s X'X
  vec b1;
  // With one response and a 1 by 1 precision of 2.5, the Kronecker product reduces to 2.5 X'X.
  const mat P1 = Bregupdate_(rmat("XtY[, 1, drop = FALSE]"), rmat("XtX"),
                             mat(1, 1, fill::value(2.5)), rvec("B0ib0[1:3]"),
                             rmat("B0inv[1:3, 1:3]"), b1);
  EXPECT_TRUE(near(P1, rmat("B0inv[1:3, 1:3] + 2.5 * XtX"), 1e-12));
  EXPECT_TRUE(near(b1, rvec("solve(B0inv[1:3, 1:3] + 2.5 * XtX, B0ib0[1:3] + 2.5 * XtY[, 1])"),
                   1e-10));

  // identity precision and a block-diagonal prior: one update per response
  vec b2;
  // The two 3 by 3 off-diagonal prior blocks are zeroed; with an identity precision P is then
  // block-diagonal.
  const mat B0bd = rmat("{Bd <- B0inv; Bd[1:3, 4:6] <- 0; Bd[4:6, 1:3] <- 0; Bd}");
  const mat P2 = Bregupdate_(rmat("XtY"), rmat("XtX"), eye(2, 2), rvec("B0ib0"), B0bd, b2);
  // A tolerance of 0 demands exact zeros in the cross block.
  EXPECT_TRUE(near(P2(span(0, 2), span(3, 5)), zeros(3, 3), 0.0));
  EXPECT_TRUE(near(b2.rows(0, 2),
                   rvec("solve(B0inv[1:3, 1:3] + XtX, B0ib0[1:3] + XtY[, 1])"), 1e-10));
  EXPECT_TRUE(near(b2.rows(3, 5),
                   rvec("solve(B0inv[4:6, 4:6] + XtX, B0ib0[4:6] + XtY[, 2])"), 1e-10));
}

TEST(PanelBreg, FailedSolveLeavesTheMeanEmpty) {
  mvrdata();
  mat B0inv = rmat("B0inv");
  // A NaN in the prior precision makes the solve fail.
  B0inv(0, 0) = datum::nan;
  vec bhat = ones(6);
  EXPECT_THROW(Bregupdate_(rmat("XtY"), rmat("XtX"), rmat("Siginv"), rvec("B0ib0"),
                           B0inv, bhat),
               std::runtime_error);
  // The failed solve leaves bhat empty instead of keeping its earlier ones.
  EXPECT_EQ(bhat.n_elem, 0u);
  vec beta = ones(6), b;
  mat P;
  EXPECT_THROW(Bregsim_(rmat("XtY"), rmat("XtX"), 3, 2, rmat("Siginv"), rvec("B0ib0"),
                        B0inv, beta, b, P),
               std::runtime_error);
  // Bregsim_ has already filled the 6 by 6 precision before throwing, and beta keeps the caller's
  // values.
  EXPECT_EQ(P.n_rows, 6u);
  EXPECT_TRUE(approx_equal(beta, vec(ones(6)), "absdiff", 0.0));
  // A 5 by 5 prior against 6 coefficients is a size error, a logic_error, not a failed solve.
  EXPECT_THROW(Bregupdate_(rmat("XtY"), rmat("XtX"), rmat("Siginv"), rvec("B0ib0"),
                           eye(5, 5), bhat),
               std::logic_error);
}

TEST(PanelBreg, CoefficientDrawIsThePrecisionFormDraw) {
  Rcpp::RNGScope scope;
  mvrdata();
  vec beta, bhat;
  mat P;
  rseed(62);
  const mat B = Bregsim_(rmat("XtY"), rmat("XtX"), 3, 2, rmat("Siginv"), rvec("B0ib0"),
                         rmat("B0inv"), beta, bhat, P);
  rseed(62);
  // U = chol(P) is upper triangular, so backsolve gives a normal with covariance P^-1; seed 62
  // gives both sides the same six normals.
  const vec ref = rvec("bhat + backsolve(chol(P), rnorm(6))");
  EXPECT_TRUE(near(beta, ref, 1e-10));
  EXPECT_TRUE(near(bhat, rvec("bhat"), 1e-10));
  EXPECT_TRUE(near(P, rmat("P"), 1e-12));
  ASSERT_EQ(B.n_rows, 3u);
  ASSERT_EQ(B.n_cols, 2u);
  // B is beta reshaped column by column into k by d, so B(1, 1) is beta(1 + 1 * 3) = beta(4).
  EXPECT_TRUE(approx_equal(vectorise(B), beta, "absdiff", 0.0));
  EXPECT_EQ(B(1, 1), beta(4));

  // k d longer than beta: the rest is 0; shorter: surplus dropped
  rseed(62);
  // With k = 4, the 8 cells take beta's 6 entries and then two zeros.
  const mat Bl = Bregsim_(rmat("XtY"), rmat("XtX"), 4, 2, rmat("Siginv"), rvec("B0ib0"),
                          rmat("B0inv"), beta, bhat, P);
  EXPECT_TRUE(approx_equal(Bl, mat(reshape(join_cols(beta, zeros(2)), 4, 2)), "absdiff", 0.0));
  rseed(62);
  // With k = 2, only the first 4 entries of beta fill the 2 by 2 matrix.
  const mat Bs = Bregsim_(rmat("XtY"), rmat("XtX"), 2, 2, rmat("Siginv"), rvec("B0ib0"),
                          rmat("B0inv"), beta, bhat, P);
  EXPECT_TRUE(approx_equal(Bs, mat(reshape(beta.rows(0, 3), 2, 2)), "absdiff", 0.0));
}

TEST(PanelBreg, ErrorPrecisionDrawIsWishartWithNPlusNu0DegreesOfFreedom) {
  Rcpp::RNGScope scope;
  mvrdata();
  const mat Y = rmat("Y"), X = rmat("X"), B = rmat("B"), R0inv = mat{{2.0, 0.5}, {0.5, 1.0}};
  rset("R0inv", R0inv);
  // V = (R0inv + S)^-1 is the Wishart scale, where S is the residual cross-product at the given B.
  const mat V = rmat("solve(R0inv + crossprod(Y - X %*% B))");
  for (double nu0 : {5.5, 6.0}) {
    vec vechS;
    rseed(63);
    // The argument 10 enters the degrees of freedom as 10 + nu0, and vechS receives S's lower
    // triangle by columns: S11, S21, S22.
    const mat W = Siginvmvrsim(Y, X, B, 10, nu0, R0inv, vechS);
    rseed(63);
    const mat Wref = rndw_(10.0 + nu0, V);
    EXPECT_TRUE(near(W, Wref, 1e-10)) << nu0;
    EXPECT_TRUE(near(vechS, rvec("S <- crossprod(Y - X %*% B); c(S[1, 1], S[2, 1], S[2, 2])"),
                     1e-12));
  }
  // the fractional part is kept: 15.5 and 15 degrees of freedom really are
  // different draws
  rseed(63);
  // Seed 63 is reused so that only the degrees of freedom differ between the two draws.
  const mat a = rndw_(15.0, V);
  rseed(63);
  EXPECT_FALSE(approx_equal(a, rndw_(15.5, V), "absdiff", 1e-8));

  vec vechS = ones(3);
  // A negative definite prior scale throws a runtime_error and leaves vechS as it was.
  EXPECT_THROW(Siginvmvrsim(Y, X, B, 10, 5, -rmat("crossprod(Y - X %*% B)"), vechS),
               std::runtime_error);
  EXPECT_TRUE(approx_equal(vechS, vec(ones(3)), "absdiff", 0.0));
  // Y with 6 rows against X with 12 rows is a size error.
  EXPECT_THROW(Siginvmvrsim(Y.rows(0, 5), X, B, 10, 5, R0inv, vechS), std::logic_error);
}

TEST(PanelBreg, StudentWeightsAreChiSquareOverQuadraticForm) {
  Rcpp::RNGScope scope;
  mvrdata();
  rseed(64);
  const vec w = lammvrgen_(rmat("Y"), 12, 2, rmat("X"), rmat("B"), rmat("Siginv"), 5.0);
  rseed(64);
  // rgamma with shape (d + nu) / 2 and scale 2 is a chi-square with 7 degrees of freedom, and q_i
  // is row i's quadratic form in Siginv.
  const vec ref = rvec(
      "E <- Y - X %*% B; q <- rowSums((E %*% Siginv) * E);"
      "sqrt(rgamma(12, (2 + 5) / 2, scale = 2) / (5 + q))");
  EXPECT_TRUE(near(w, ref, 1e-12));
  // a huge nu: every weight is near 1 (the chi-square(nu)/nu sd is sqrt(2/nu))
  const vec big = lammvrgen_(rmat("Y"), 12, 2, rmat("X"), rmat("B"), rmat("Siginv"), 1e8);
  // With nu = 1e8, chi-square(nu + 2) / (nu + q) is about 1 with sd near sqrt(2e-8), about 1.4e-4;
  // the square root halves that, so 1e-3 allows a wide margin.
  EXPECT_LT(max(abs(big - 1.0)), 1e-3);
  // n not the number of observations: size error before any draw
  rseed(65);
  // n = 11 against 12 rows of Y fails before any draw.
  EXPECT_THROW(lammvrgen_(rmat("Y"), 11, 2, rmat("X"), rmat("B"), rmat("Siginv"), 5.0),
               std::logic_error);
  // This peeks at the next uniform and restores .Random.seed, and reseeding 65 must then give the
  // same value, which shows that nothing was drawn.
  const double next = rnum("{s <- .Random.seed; u <- runif(1); .Random.seed <<- s; u}");
  rseed(65);
  EXPECT_EQ(next, rnum("runif(1)"));
}

TEST(PanelBreg, KroneckerAndDiagonalPriorForms) {
  mvrdata();
  reval("H <- crossprod(matrix(rnorm(9), 3)) + diag(3); G <- matrix(c(2, 0.5, 0.5, 1), 2);"
        "XtYv <- c(XtY); Ik <- diag(3); w0 <- seq(0.5, 3, length.out = 6)");
  const vec XtYv = rvec("XtYv"), b0 = rvec("b0");
  const mat XtX = rmat("XtX"), Siginv = rmat("Siginv"), H = rmat("H"), G = rmat("G");
  // The prior precision is the Kronecker product G ⊗ H.
  const teskbreg a = Bregupdate3_(XtYv, XtX, 3, Siginv, b0, H, G);
  EXPECT_TRUE(near(a.prec, rmat("kronecker(G, H) + kronecker(Siginv, XtX)"), 1e-12));
  EXPECT_TRUE(near(a.mean, rvec("solve(kronecker(G, H) + kronecker(Siginv, XtX),"
                                "  kronecker(G, H) %*% b0 + kronecker(Siginv, Ik) %*% XtYv)"),
                   1e-10));
  // The auxiliary members stay empty in this form.
  EXPECT_EQ(a.aux1.n_elem + a.aux2.n_elem + a.auxv.n_elem, 0u);
  // G = Siginv: one Kronecker product
  const teskbreg g = Bregupdate3_(XtYv, XtX, 3, Siginv, b0, H, Siginv);
  // With G = Siginv, Siginv ⊗ H + Siginv ⊗ X'X equals Siginv ⊗ (H + X'X).
  EXPECT_TRUE(near(g.prec, rmat("kronecker(Siginv, H + XtX)"), 1e-12));

  // The prior precision is diagonal, 0.7 times w0 elementwise.
  const teskbreg c = Bregupdate1_(XtYv, XtX, 3, Siginv, b0, 0.7, rvec("w0"));
  EXPECT_TRUE(near(c.prec, rmat("kronecker(Siginv, XtX) + diag(0.7 * w0)"), 1e-12));
  EXPECT_TRUE(near(c.mean, rvec("solve(kronecker(Siginv, XtX) + diag(0.7 * w0),"
                                "  0.7 * w0 * b0 + kronecker(Siginv, Ik) %*% XtYv)"),
                   1e-10));
  EXPECT_EQ(c.aux1.n_elem + c.aux2.n_elem + c.auxv.n_elem, 0u);
  // tau = 0: the data term only, the least-squares coefficients of each response
  const teskbreg z = Bregupdate1_(XtYv, XtX, 3, Siginv, b0, 0.0, rvec("w0"));
  EXPECT_TRUE(near(z.prec, rmat("kronecker(Siginv, XtX)"), 1e-12));
  // With P = Siginv ⊗ X'X, P^-1 (Siginv ⊗ I) vec(X'Y) reduces to (I ⊗ X'X^-1) vec(X'Y), which is
  // vec(solve(X'X, X'Y)).
  EXPECT_TRUE(near(z.mean, rvec("c(solve(XtX, XtY))"), 1e-9));
  // w0 of length 5 against 6 coefficients is a size error.
  EXPECT_THROW(Bregupdate1_(XtYv, XtX, 3, Siginv, b0, 0.7, vec(ones(5))), std::logic_error);
}
