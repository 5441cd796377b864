// Products, inverses, determinants and correlation against R.
#include <gtest/gtest.h>
#include <cmath>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {

// A fixed symmetric positive-definite matrix and a general one, made in R.
void fixture() {
  // With the seed fixed, every test that calls this sees the same draws. S is G'G plus the
  // identity and C is a 2 by 2 cross-product plus the identity, so both are symmetric positive
  // definite. B is 4 by 2, so it fits between S and C.
  reval("set.seed(11); G <- matrix(rnorm(16), 4); S <- crossprod(G) + diag(4);"
        "B <- matrix(rnorm(8), 4); C <- crossprod(matrix(rnorm(4), 2)) + diag(2);"
        "Y <- matrix(rnorm(30), 10); Z <- matrix(rnorm(20), 10)");
}

}  // namespace

TEST(ToolkitLinalg, InversesAndDeterminantsEqualR) {
  fixture();
  mat S = rmat("S"), G = rmat("G"), B = rmat("B"), C = rmat("C");
  // invpd_ is checked against two R routes, a general solve and the inverse built from a Cholesky
  // factor, each to a relative error of 1e-12.
  EXPECT_TRUE(approx_equal(invpd_(S), rmat("solve(S)"), "reldiff", 1e-12));
  EXPECT_TRUE(approx_equal(invpd_(S), rmat("chol2inv(chol(S))"), "reldiff", 1e-12));
  // determinant()$modulus is the log of the absolute determinant, so the sign of det G does not
  // matter.
  EXPECT_NEAR(lndet_(G), rnum("determinant(G)$modulus"), 1e-12);
  // -S is negative definite, but with 4 rows its determinant equals that of S, so lndet_ must give
  // the right value for a matrix that is not positive definite.
  EXPECT_NEAR(lndet_(-S), rnum("determinant(-S)$modulus"), 1e-12);
  // lndet1_ takes a triangular factor, upper or lower, and either factor of S gives log det S:
  // twice the sum of the logs of the factor's diagonal.
  EXPECT_NEAR(lndet1_(chol(S)), rnum("determinant(S)$modulus"), 1e-12);
  EXPECT_NEAR(lndet1_(chol(S, "lower")), rnum("determinant(S)$modulus"), 1e-12);
  // Woodbury against the direct inverse of A^-1 + B C^-1 B'
  mat A = rmat("solve(S)");
  // With A = S^-1, the matrix A^-1 + B C^-1 B' is S + B C^-1 B', which R inverts directly.
  EXPECT_TRUE(approx_equal(matinverse_(A, B, C), rmat("solve(S + B %*% solve(C) %*% t(B))"),
                           "reldiff", 1e-10));
  // A small case worked by hand: A = I/2, B a column of ones and C = 1 give the inverse of 2I +
  // 11'.
  mat W = matinverse_(eye_(3) / 2, ones_(3, 1), mat(1, 1, fill::ones));
  EXPECT_TRUE(approx_equal(W, inv(2 * eye_(3) + ones_(3, 3)), "absdiff", 1e-14));
}

TEST(ToolkitLinalg, DeterminantEdges) {
  // The swap matrix has determinant -1, and the log of its absolute value is exactly 0.
  EXPECT_EQ(lndet_(mat{{0, 1}, {1, 0}}), 0.0);
  // A singular matrix gives minus infinity rather than an exception.
  EXPECT_EQ(lndet_(mat{{1, 2}, {2, 4}}), -datum::inf);
  // An empty matrix has determinant 1, so its log is 0.
  EXPECT_EQ(lndet_(mat()), 0.0);
  // The Cholesky factor of diag(1, 4, 9) is diag(1, 2, 3), and 2 log(1 * 2 * 3) = log 36.
  EXPECT_NEAR(lndet1_(chol(mat(diagmat(vec{1, 4, 9})))), std::log(36.0), 1e-14);
  // Only the diagonal 2, 3 of this 2 by 3 upper triangle counts: 2 (log 2 + log 3) = 2 log 6.
  EXPECT_NEAR(lndet1_(mat{{2, 5, 7}, {0, 3, 1}}), 2 * std::log(6.0), 1e-14);
  // A zero on the factor's diagonal gives minus infinity.
  EXPECT_EQ(lndet1_(mat{{0, 0}, {0, 1}}), -datum::inf);
  EXPECT_EQ(thrown([] { lndet_(mat(2, 3)); }), "log_det(): given matrix must be square sized");
}

TEST(ToolkitLinalg, CorrelationsEqualR) {
  fixture();
  mat Y = rmat("Y"), Z = rmat("Z"), S = rmat("S");
  EXPECT_TRUE(approx_equal(corr_(Y, Z), rmat("cor(Y, Z)"), "absdiff", 1e-14));
  EXPECT_TRUE(approx_equal(covtocorr_(S, 4), rmat("cov2cor(S)"), "absdiff", 1e-14));
  EXPECT_TRUE(approx_equal(covtocorr_(mat{{4, 2}, {2, 9}}, 2), mat{{1, 1.0 / 3}, {1.0 / 3, 1}},
                           "absdiff", 1e-15));
  EXPECT_EQ(thrown([] { covtocorr_(mat{{4, 2}, {2, 9}}, 3); }),
            "diagview: given object has incompatible size");
  EXPECT_EQ(thrown([&] { corr_(Y, Z.rows(0, 4)); }).rfind("cor(): incompatible matrix dimensions", 0), 0u);
}

TEST(ToolkitLinalg, ProductsAndQuadraticForm) {
  mat A = {{1, 2}, {3, 4}}, B = {{0, 1}, {1, 0}}, C = {{2, 0}, {0, 3}};
  EXPECT_TRUE(identical(mult_(A, B), A * B));
  EXPECT_TRUE(identical(mult_(A, B, C), mat(A * B * C)));
  mat W = reshape(regspace(1, 15), 5, 3);
  mat R = multbpWsure_(rowvec{2, -1}, W);
  ASSERT_EQ(R.n_rows, 2u);
  EXPECT_TRUE(identical(R.row(0), rowvec(2 * W.row(0) - W.row(1))));
  EXPECT_TRUE(identical(R.row(1), rowvec(2 * W.row(2) - W.row(3))));
  mat E = multbpWsure_(rowvec(), W);  // no blocks, and no division by zero
  EXPECT_EQ(E.n_rows, 0u);
  EXPECT_EQ(E.n_cols, 3u);
  vec x = {1, 2}, mu = {0.5, -1};
  EXPECT_EQ(quadratic_(x, x, A), 0.0);
  EXPECT_DOUBLE_EQ(quadratic_(x, mu, A), as_scalar((x - mu).t() * A * (x - mu)));
  EXPECT_EQ(thrown([&] { quadratic_(x, vec{1, 2, 3}, A); }).rfind("subtraction: incompatible", 0), 0u);
  EXPECT_EQ(thrown([&] { quadratic_(x, mu, mat(3, 3)); }).rfind("matrix multiplication: incompatible", 0), 0u);
}

TEST(ToolkitLinalg, InverseFailures) {
  EXPECT_EQ(thrown([] { invpd_(mat{{1, 2}, {2, 1}}); }),
            "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_EQ(thrown([] { invpd_(mat(2, 3)); }), "inv_sympd(): given matrix must be square sized");
  EXPECT_EQ(thrown([] { matinverse_(eye_(3), ones_(3, 1), -2 * eye_(1) - 3); }),
            "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_EQ(thrown([] { matinverse_(eye_(3), ones_(3, 1), eye_(2)); }).rfind("addition: incompatible", 0), 0u);
}
