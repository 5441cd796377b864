// Regression coefficient and variance blocks, and the model-data record.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

namespace {

// Regdata's braced return list fills these fields in declaration order (y, B0ib0, X, B0inv), so
// reordering them here would swap what the tests receive.
struct Reg {
  vec y, B0ib0;
  mat X, B0inv;
};

// A small regression with a non-diagonal prior, built in R.
Reg regdata() {
  // Leaves n, k, X, y, B0inv and lordr in R's global environment, where later reval calls use
  // them. B0inv inverts 4I plus 0.5 in every entry, so the prior precision is non-diagonal. lordr
  // is the normal log density at b, given the upper Cholesky factor U of the precision: half the
  // log determinant is the sum of log diag U.
  reval("set.seed(7); n <- 25; k <- 3;"
        "X <- cbind(1, matrix(rnorm(n * 2), n)); y <- drop(X %*% c(1, 2, -1) + rnorm(n));"
        "B0inv <- solve(diag(k) * 4 + 0.5); B0ib0 <- drop(B0inv %*% c(0, 1, 0));"
        "lordr <- function(b, m, U) sum(log(diag(U))) - length(b) / 2 * log(2 * pi) - sum((U %*% (b - m))^2) / 2");
  return {rvec("y"), rvec("B0ib0"), rmat("X"), rmat("B0inv")};
}

}  // namespace

// Betareggen_ takes y and X, while betareggen1_ takes X'y and X'X. The differing second and fourth
// arguments (-5 and 1000 against 0 and 0) still give equal results here.
TEST(SupportBlocks, MatrixAndCrossProductLayoutsAgreeWithR) {
  Rcpp::RNGScope scope;
  Reg d = regdata();
  double s2 = 1.3;
  vec bstar = {1, 1.5, -0.5};
  vec m1, m2;
  mat bcov1(1, 1, fill::value(7)), bcov2(1, 1, fill::value(9)), B1, B2;
  double l1 = -99, l2 = -99;
  // Reseeding before each call gives both layouts the same normals, so their draws must agree, not
  // merely their means.
  rseed(4);
  vec b1 = betareggen_(d.y, -5, d.X, 1000, s2, d.B0ib0, d.B0inv, bstar, 1, m1, bcov1, B1, l1);
  rseed(4);
  vec b2 = betareggen1_(d.X.t() * d.y, 0, d.X.t() * d.X, 0, s2, d.B0ib0, d.B0inv, bstar, 1, m2,
                        bcov2, B2, l2);
  EXPECT_TRUE(approx_equal(m1, m2, "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(B1, B2, "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(b1, b2, "reldiff", 1e-12));
  EXPECT_NEAR(l1, l2, 1e-10);
  // bcov is neither read nor written
  EXPECT_EQ(bcov1(0, 0), 7);
  EXPECT_EQ(bcov2(0, 0), 9);

  // the same draw and ordinate written out in R
  rset("s2", s2);
  rset("bstar", bstar);
  // The draw m + U⁻¹z has covariance P⁻¹ because U'U = P. The uniform drawn after z records R's
  // next number, so the C++ side can be shown to take exactly k normals.
  reval("P <- B0inv + crossprod(X) / s2; m <- solve(P, B0ib0 + crossprod(X, y) / s2);"
        "U <- chol((P + t(P)) / 2); set.seed(4); z <- rnorm(k); after <- runif(1);"
        "draw <- drop(m + backsolve(U, z));"
        "lord <- lordr(bstar, m, U)");
  EXPECT_TRUE(approx_equal(m1, rvec("drop(m)"), "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(B1, rmat("P"), "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(b1, rvec("draw"), "reldiff", 1e-10));
  EXPECT_NEAR(l1, rnum("lord"), 1e-10);
  // k normal draws and nothing else: the next uniform is R's next one
  rseed(4);
  betareggen1_(d.X.t() * d.y, 0, d.X.t() * d.X, 0, s2, d.B0ib0, d.B0inv, bstar, 1, m2, bcov2,
               B2, l2);
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), rnum("after"));

  // any flag but 1 writes a zero ordinate and still draws
  for (int flag : {0, 2, -1}) {
    rseed(4);
    vec b = betareggen_(d.y, 0, d.X, 0, s2, d.B0ib0, d.B0inv, vec(), flag, m1, bcov1, B1, l1);
    EXPECT_EQ(l1, 0.0);
    EXPECT_TRUE(approx_equal(b, b2, "reldiff", 1e-12));
  }
}

TEST(SupportBlocks, MatrixLayoutErrors) {
  Rcpp::RNGScope scope;
  Reg d = regdata();
  vec m;
  mat bcov, B1;
  double l;
  // A 5-row y against 25-row X must fail in the size checks before any draw.
  EXPECT_THROW(betareggen_(vec(d.y.head(5)), 0, d.X, 0, 1.0, d.B0ib0, d.B0inv, vec(), 0, m, bcov, B1, l),
               std::logic_error);
  EXPECT_THROW(betaregupdate_(d.y, 0, d.X, 0, 1.0, d.B0ib0, eye(2, 2), m, bcov), std::logic_error);
  // a precision that is not positive definite fails in the draw
  mat neg = -eye(3, 3) * 1e3;
  EXPECT_ANY_THROW(betareggen_(d.y, 0, d.X, 0, 1.0, d.B0ib0, neg, vec(), 0, m, bcov, B1, l));
}

TEST(SupportBlocks, TwoGroupAndScalarLayouts) {
  Rcpp::RNGScope scope;
  Reg d = regdata();
  vec y1 = d.y.head(10), y2 = d.y.tail(15);
  mat X1 = d.X.head_rows(10), X2 = d.X.tail_rows(15);
  vec bstar = {0.5, 1, 0};
  vec m;
  mat bcov, B1;
  double lord;
  rseed(8);
  // The two groups have variances 0.5 and 2.0. R reproduces this by scaling each row by 1/sqrt of
  // its group's variance. Unlike in the one-group test, bcov is filled here with P⁻¹.
  vec b = betareggen_(y1, y2, X1, X2, 0, 0.5, 2.0, d.B0ib0, d.B0inv, bstar, 1, m, bcov, B1, lord);
  rset("bstar", bstar);
  reval("w <- rep(c(1 / sqrt(0.5), 1 / sqrt(2)), c(10, 15)); Xs <- X * w; ys <- y * w;"
        "P <- B0inv + crossprod(Xs); V <- solve(P); m <- V %*% (B0ib0 + crossprod(Xs, ys));"
        "U <- chol(P); set.seed(8); draw <- drop(m + backsolve(U, rnorm(k)));"
        "lord <- lordr(bstar, m, U)");
  EXPECT_TRUE(approx_equal(m, rvec("drop(m)"), "reldiff", 1e-10));
  EXPECT_TRUE(approx_equal(bcov, rmat("V"), "reldiff", 1e-10));
  EXPECT_TRUE(approx_equal(B1, rmat("P"), "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(b, rvec("draw"), "reldiff", 1e-10));
  EXPECT_NEAR(lord, rnum("lord"), 1e-10);

  // one regressor
  vec x = d.X.col(1);
  double mean, var, prec, l;
  rseed(9);
  // The scalar layout takes, in order: s2 1.5, prior precision times mean 0.2, prior precision
  // 0.25, ordinate point 0.9 and flag 1. The precision is x'x/1.5 + 0.25.
  double draw = betareggen_(d.y, 0, x, 0, 1.5, 0.2, 0.25, 0.9, 1, mean, var, prec, l);
  reval("x <- X[, 2]; p <- sum(x * x) / 1.5 + 0.25; mn <- (sum(x * y) / 1.5 + 0.2) / p;"
        "set.seed(9); dr <- mn + sqrt(1 / p) * rnorm(1)");
  EXPECT_NEAR(prec, rnum("p"), 1e-12);
  EXPECT_NEAR(mean, rnum("mn"), 1e-12);
  EXPECT_NEAR(var, 1 / rnum("p"), 1e-14);
  EXPECT_NEAR(draw, rnum("dr"), 1e-12);
  EXPECT_NEAR(l, rnum("dnorm(0.9, mn, sqrt(1 / p), log = TRUE)"), 1e-12);
  betareggen_(d.y, 0, x, 0, 1.5, 0.2, 0.25, 0.9, 3, mean, var, prec, l);
  EXPECT_EQ(l, 0.0);
  EXPECT_THROW(betaregupdate_(d.y, 0, vec(x.head(4)), 0, 1.0, 0.0, 1.0, mean, var), std::logic_error);
}

TEST(SupportBlocks, ConjugateJointDraw) {
  Rcpp::RNGScope scope;
  Reg d = regdata();
  vec b0 = {0, 1, 0}, bstar = {1, 2, -1};
  double nu0 = 6, d0 = 4, s2star = 0.9;
  rseed(12);
  // The R reference draws one unit gamma first, then k normals: s2 = sc/G, then beta = b1 +
  // sqrt(s2) L z with L L' = B1. Here the shape is (25 + 6)/2 = 15.5.
  teskreg r = betas2reggen1_(dot(d.y, d.y), d.X.t() * d.y, 25, d.X.t() * d.X, 3, b0, d.B0ib0,
                             d.B0inv, nu0, d0, bstar, s2star, 1);
  double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  rset("bstar", bstar);
  reval("A <- B0inv + crossprod(X); B1 <- solve(A); B1 <- (B1 + t(B1)) / 2;"
        "b1 <- drop(B1 %*% (B0ib0 + crossprod(X, y))); b0 <- c(0, 1, 0);"
        "sh <- (25 + 6) / 2; sc <- (sum(y^2) + 4 + sum(b0 * (B0inv %*% b0)) - sum(b1 * (A %*% b1))) / 2;"
        "set.seed(12); G <- rgamma(1, sh); z <- rnorm(k); after <- runif(1);"
        "s2 <- sc / G; beta <- drop(b1 + sqrt(s2) * t(chol(B1)) %*% z);"
        "U <- chol(A / 0.9);"
        "bord <- lordr(bstar, b1, U);"
        "sord <- dgamma(1 / 0.9, sh, rate = sc, log = TRUE) - 2 * log(0.9)");
  EXPECT_NEAR(r.s2, rnum("s2"), 1e-10 * r.s2);
  EXPECT_TRUE(approx_equal(r.beta, rvec("beta"), "reldiff", 1e-10));
  EXPECT_NEAR(r.betaord, rnum("bord"), 1e-9);
  EXPECT_NEAR(r.s2ord, rnum("sord"), 1e-9);
  EXPECT_EQ(after, rnum("after"));
  // flag 0 leaves the ordinates unset, and nothing else is filled
  teskreg r0 = betas2reggen1_(dot(d.y, d.y), d.X.t() * d.y, 25, d.X.t() * d.X, 3, b0, d.B0ib0,
                              d.B0inv, nu0, d0, vec(), 0, 0);
  EXPECT_TRUE(std::isnan(r0.betaord) && std::isnan(r0.s2ord) && std::isnan(r0.loglik));
  EXPECT_EQ(r0.beta.n_elem, 3u);
  EXPECT_TRUE(r0.betam.is_empty() && r0.mu.is_empty());
  // With X'X and the prior precision both zero, A is singular, and the test expects a
  // runtime_error.
  EXPECT_THROW(betas2reggen1_(1, d.X.t() * d.y, 25, mat(3, 3, fill::zeros), 3, b0, d.B0ib0,
                              mat(3, 3, fill::zeros), nu0, d0, vec(), 0, 0),
               std::runtime_error);
}

TEST(SupportBlocks, VarianceAndPrecisionDraws) {
  Rcpp::RNGScope scope;
  vec e = {0.5, -1, 2, 0.1};
  double nu1 = 0, d1 = 0;
  rseed(3);
  // Arguments are n 4, nu0 6 and d0 4, so nu1 = 4 + 6 = 10 and d1 = e'e + 4 = 5.26 + 4 = 9.26. The
  // gamma shape is nu1/2 = 5.
  double s2 = s2reggen_(e, 4, 6, 4, nu1, d1);
  double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  EXPECT_EQ(nu1, 10);
  EXPECT_DOUBLE_EQ(d1, dot(e, e) + 4);
  reval("set.seed(3); G <- rgamma(1, 5); after <- runif(1)");
  EXPECT_DOUBLE_EQ(s2, (d1 / 2) / rnum("G"));
  EXPECT_EQ(after, rnum("after"));
  rseed(3);
  // From the same seed, tau2reggen_ returns the reciprocal of the s2 draw, that is, the precision
  // G/(d1/2).
  double h = tau2reggen_(e, 4, 6, 4, nu1, d1);
  EXPECT_DOUBLE_EQ(h, rnum("G") / (d1 / 2));
  // n is used as passed; an empty residual draws from the prior
  rseed(3);
  s2 = s2reggen_(vec(), 0, 6, 4, nu1, d1);
  EXPECT_EQ(nu1, 6);
  EXPECT_EQ(d1, 4);
  EXPECT_DOUBLE_EQ(s2, 2 / rnum("set.seed(3); rgamma(1, 3)"));
  // Nu1 becomes 9 + 1 = 10, and the rate sum e'e + 2 is returned rather than drawn from.
  EXPECT_DOUBLE_EQ(s2regupdate_(e, 9, 1, 2, nu1), dot(e, e) + 2);
  EXPECT_EQ(nu1, 10);
}

TEST(SupportRecord, DefaultCopyAndMove) {
  // A default record holds empty containers, a one-column beta, and NaN for s2 and logmarg.
  teskreg a;
  EXPECT_TRUE(a.betam.is_empty() && a.Bw.is_empty() && a.beta.is_empty() && a.Kls.n_elem == 0 &&
              a.Bls.n_elem == 0 && a.kf.is_empty());
  EXPECT_EQ(a.beta.n_cols, 1u);
  EXPECT_TRUE(std::isnan(a.s2) && std::isnan(a.logmarg));

  a.betam = mat(2, 2, fill::ones);  // small: held in the object itself
  a.Bw = mat(20, 20, fill::randu);  // large: held on the heap
  a.beta = {1, 2};
  a.Bls.set_size(2);
  a.Bls(1) = eye(3, 3);
  a.kf = {3, 4};
  a.s2 = 2.5;
  // A.Bw is kept here because the move below empties a.Bw.
  mat Bw = a.Bw;

  // The copy is deep: writes to c, or to a after copying, do not reach the other object, including
  // the fields held in Bls.
  teskreg c(a);
  c.betam(0, 0) = 9;
  c.Bls(1)(0, 0) = 9;
  EXPECT_EQ(a.betam(0, 0), 1);
  EXPECT_EQ(a.Bls(1)(0, 0), 1);
  a.beta(0) = 7;
  EXPECT_EQ(c.beta(0), 1);

  teskreg b;
  b = std::move(a);
  EXPECT_TRUE(approx_equal(b.Bw, Bw, "absdiff", 0));
  EXPECT_EQ(b.betam(1, 1), 1);
  EXPECT_EQ(b.beta(0), 7);
  EXPECT_EQ(b.Bls(1)(2, 2), 1);
  EXPECT_EQ(b.kf(1), 4);
  EXPECT_EQ(b.s2, 2.5);
  // After the move, a's Armadillo members and field are empty, while the scalar s2 keeps its
  // value.
  EXPECT_TRUE(a.betam.is_empty() && a.Bw.is_empty() && a.beta.is_empty() && a.Bls.n_elem == 0 &&
              a.kf.is_empty());
  EXPECT_EQ(a.s2, 2.5);

  // Move-assigning b to itself through a reference must leave its contents unchanged.
  teskreg& self = b;
  b = std::move(self);
  EXPECT_TRUE(approx_equal(b.Bw, Bw, "absdiff", 0));
  EXPECT_EQ(b.betam(0, 0), 1);
  EXPECT_EQ(b.Bls(1)(0, 0), 1);
}
