// SUR blocks against the closed forms of the stacked model: the precision of
// the errors stacked by observation is kron(I_n, Ominv), stacked by equation
// kron(Ominv, I_n).
#include <gtest/gtest.h>
#include <cmath>
#include "zuk/multiequation/multiequation.h"
#include "zuk/routines.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

namespace {

// Fills an r by c matrix column by column from r*c draws of R's rnorm, so every value depends on
// R's generator and on the seed set before the call.
mat rn(int r, int c) {
  Rcpp::NumericVector v = Rcpp::Function("rnorm")(r * c);
  return mat(v.begin(), r, c);
}

// Data stacked by observation and a prior, drawn from R's generator.
struct Sur {
  int n, d, k;
  vec y, B0ib0;
  mat X, Ominv, B0inv;
  Sur(int n_, int d_, int k_) : n(n_), d(d_), k(k_) {
    Rcpp::RNGScope scope;
    Rcpp::Function("set.seed")(n * 100 + d * 10 + k);
    X = rn(n * d, k);
    y = vectorise(rn(n * d, 1));
    mat A = rn(d, d);
    Ominv = A.t() * A + eye(d, d);
    mat B = rn(k, k);
    B0inv = B.t() * B + eye(k, k);
    B0ib0 = vectorise(rn(k, 1));
  }
  // Block-diagonal error precision for rows stacked by observation: rows i*d to i*d + d - 1 belong
  // to observation i, and each d by d block is Ominv. For n = 6 and d = 3 this is 18 by 18.
  mat W() const { return kron(eye(n, n), Ominv); }
  mat P() const { return B0inv + X.t() * W() * X; }
  // Full-conditional mean, found by solving with the precision P rather than by inverting it.
  vec bmean() const { return solve(P(), B0ib0 + X.t() * W() * y); }
  // Splits the stacked response into one d-vector per observation: with d = 3, observation 2 takes
  // rows 6 to 8.
  field<vec> yf() const {
    field<vec> f(n);
    for (int i = 0; i < n; ++i) f(i) = y.rows(i * d, i * d + d - 1);
    return f;
  }
  field<mat> Xf() const {
    field<mat> f(n);
    for (int i = 0; i < n; ++i) f(i) = X.rows(i * d, i * d + d - 1);
    return f;
  }
};

// Shapes are compared first, then the elements, with the same tolerance for the absolute and the
// relative difference.
bool close(const mat& a, const mat& b, double tol = 1e-10) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols &&
         approx_equal(a, b, "both", tol, tol);
}

}  // namespace

TEST(SurBlocks, EveryLayoutGivesTheStackedFullConditional) {
  // d = 1 covers a single equation, where Ominv is 1 by 1.
  for (int d : {1, 3}) {
    Sur s(6, d, 4);
    vec bm;
    mat B1inv;
    mat P = betasureupdate_(s.y, s.n, s.X, s.k, s.Ominv, d, s.B0ib0, s.B0inv, bm, B1inv);
    EXPECT_TRUE(close(P, s.P())) << d;
    EXPECT_TRUE(close(bm, s.bmean())) << d;
    EXPECT_TRUE(close(B1inv, inv(s.P()))) << d;

    vec bt;
    mat B1t;
    // Unit weights must reduce the weighted form to the unweighted one.
    mat Pt = betasuretupdate_(s.y, s.n, s.X, s.k, s.Ominv, d, ones<vec>(s.n),
                              s.B0ib0, s.B0inv, bt, B1t);
    EXPECT_TRUE(close(Pt, s.P()) && close(bt, s.bmean()) && close(B1t, B1inv)) << d;

    vec bf;
    // The array form starts from zero sums here, so it must match the stacked closed form.
    mat Pf = betasureupdatef_(s.yf(), s.n, s.Xf(), s.k, s.Ominv, d, s.B0ib0, s.B0inv,
                              zeros(s.k, s.k), zeros<vec>(s.k), bf);
    EXPECT_TRUE(close(Pf, s.P()) && close(bf, s.bmean())) << d;

    mat Xy;
    // Cross-products are computed first and then combined with Ominv and the prior in a separate
    // call.
    mat XX = surcross_(s.y, s.n, s.X, d, Xy);
    vec bc;
    mat Pc = betasureupdatem_(XX, Xy, s.Ominv, s.B0ib0, s.B0inv, bc);
    EXPECT_TRUE(close(Pc, s.P()) && close(bc, s.bmean())) << d;
  }
}

TEST(SurBlocks, WeightsEnterSquaredAsSqrtlamAndPlainAsLam) {
  Sur s(5, 2, 3);
  // Each observation's weight enters the precision squared: observation 2, with weight 2,
  // contributes 4 * Ominv.
  vec sq = {1, 2, 0.5, 1, 3};
  mat D = diagmat(square(sq));
  mat W = kron(D, s.Ominv);
  mat P = s.B0inv + s.X.t() * W * s.X;
  vec bm;
  mat B1inv;
  mat Pt = betasuretupdate_(s.y, s.n, s.X, s.k, s.Ominv, s.d, sq, s.B0ib0, s.B0inv, bm, B1inv);
  EXPECT_TRUE(close(Pt, P));
  EXPECT_TRUE(close(bm, solve(P, s.B0ib0 + s.X.t() * W * s.y)));
  // betasuretsum takes the squared weights, and its XominvX must equal the data part of the
  // precision, Pt minus B0inv.
  Rcpp::List sums = betasuretsum(s.y, s.n, s.X, s.k, s.Ominv, square(sq), s.d);
  EXPECT_TRUE(close(Pt - s.B0inv, Rcpp::as<mat>(sums["XominvX"])));
  // Four weights for five observations must be refused.
  EXPECT_THROW(betasuretupdate_(s.y, s.n, s.X, s.k, s.Ominv, s.d, sq.head(4), s.B0ib0,
                                s.B0inv, bm, B1inv),
               std::logic_error);
}

TEST(SurBlocks, ArrayFormStartsFromTheGivenSums) {
  Sur s(4, 2, 3);
  // Starting sums are added to the data sums, so the expected precision is P + XX0 and the
  // expected mean also carries Xy0.
  mat XX0 = eye(3, 3) * 2;
  vec Xy0 = {1, -1, 0.5};
  vec bf;
  mat Pf = betasureupdatef_(s.yf(), s.n, s.Xf(), s.k, s.Ominv, s.d, s.B0ib0, s.B0inv,
                            XX0, Xy0, bf);
  mat P = s.P() + XX0;
  EXPECT_TRUE(close(Pf, P));
  EXPECT_TRUE(close(bf, solve(P, s.B0ib0 + s.X.t() * s.W() * s.y + Xy0)));
  // A count one more than the number of fields must be refused.
  EXPECT_THROW(betasureupdatef_(s.yf(), s.n + 1, s.Xf(), s.k, s.Ominv, s.d, s.B0ib0,
                                s.B0inv, XX0, Xy0, bf),
               std::logic_error);
}

TEST(SurBlocks, SparseEquationMajorFormNeedsNoKroneckerMatrix) {
  for (int n : {1, 5}) {
    Sur s(n, 3, 4);
    // reorder the stacked data equation by equation
    uvec perm(n * s.d);
    for (int a = 0; a < s.d; ++a)
      for (int i = 0; i < n; ++i) perm(a * n + i) = i * s.d + a;
    mat Xz = s.X.rows(perm);
    // Zeroing two entries gives the sparse matrix entries that are not stored.
    Xz(0, 0) = 0;  // a structural zero or two
    Xz(n * s.d - 1, 1) = 0;
    vec yz = s.y.elem(perm);
    // After reordering, the error precision is kron(Ominv, I_n), as in the file's opening comment.
    mat P = s.B0inv + Xz.t() * kron(s.Ominv, eye(n, n)) * Xz;
    vec b = solve(P, s.B0ib0 + Xz.t() * kron(s.Ominv, eye(n, n)) * yz);
    vec bm;
    mat B1inv;
    mat Pz = betasureupdatez_(yz, n, sp_mat(Xz), s.Ominv, mat(s.B0ib0), s.B0inv, bm, B1inv);
    EXPECT_TRUE(close(Pz, P)) << n;
    EXPECT_TRUE(close(bm, b)) << n;
    EXPECT_TRUE(close(B1inv, inv(P))) << n;
  }
  Sur s(4, 2, 3);
  vec bm;
  mat B1inv;
  // Eight stacked rows with n = 3 cannot be split into equal equations, so the call must throw.
  EXPECT_ANY_THROW(betasureupdatez_(s.y, 3, sp_mat(s.X), s.Ominv, mat(s.B0ib0), s.B0inv, bm, B1inv));
}

TEST(SurBlocks, DrawIsRsNormalDrawThroughTheCholeskyFactor) {
  Sur s(6, 2, 3);
  Rcpp::RNGScope scope;
  Rcpp::Function("set.seed")(7);
  // bs is only a point at which to evaluate; with the flag 0, lord is expected to come back as 0.
  vec bm, bs = {0.1, 0.2, 0.3};
  mat B1inv, B1;
  double lord = -1;
  vec draw = betasuregen_(s.y, s.n, s.X, s.k, s.Ominv, s.d, mat(s.B0ib0), s.B0inv, bs, 0,
                          bm, B1inv, B1, lord);
  EXPECT_EQ(lord, 0.0);
  Rcpp::Function("set.seed")(7);
  // With U the upper Cholesky factor of P, mean + inverse(U) * z has covariance inverse(U) *
  // inverse(U)' = inverse(P). Reseeding with 7 gives the same three normals the routine used.
  mat U = chol(s.P());
  vec z = Rcpp::as<vec>(Rcpp::Function("rnorm")(3));
  EXPECT_TRUE(close(draw, s.bmean() + solve(trimatu(U), z), 1e-9));
  EXPECT_TRUE(close(B1, s.P()));
  // With the flag 1 and the mean as the point, lord is the normal log density at its mode: the sum
  // of log diag(U) is half of log det P, and k = 3 gives 1.5 log(2 pi).
  betasuregen_(s.y, s.n, s.X, s.k, s.Ominv, s.d, mat(s.B0ib0), s.B0inv, bm, 1, bm, B1inv, B1,
               lord);
  EXPECT_NEAR(lord, accu(log(U.diag())) - 1.5 * std::log(2 * M_PI), 1e-10);
  // A two-column prior term must be refused.
  EXPECT_THROW(betasuregen_(s.y, s.n, s.X, s.k, s.Ominv, s.d, join_rows(s.B0ib0, s.B0ib0),
                            s.B0inv, bs, 0, bm, B1inv, B1, lord),
               std::logic_error);
}

TEST(SurBlocks, WishartFullConditionalOfThePrecision) {
  Sur s(6, 3, 4);
  vec beta = {1, -1, 0.5, 2};
  // Column i of E holds observation i's three residuals, so E * E' sums the outer products over
  // the six observations.
  mat E = reshape(s.y - s.X * beta, 3, 6);
  mat S = E * E.t();
  mat R0inv = eye(3, 3) * 0.7;
  double nu1 = 0;
  vec vechS;
  mat R1 = ominvsureupdate_(s.y, s.n, s.X, s.k, beta, 3, 4.5, R0inv, nu1, vechS);
  EXPECT_TRUE(close(R1, inv(R0inv + S)));
  // Six observations are added to the prior degrees of freedom: 4.5 + 6 = 10.5.
  EXPECT_EQ(nu1, 10.5);
  EXPECT_TRUE(close(vechS, vech_(S)));

  vec sq = {1, 2, 1, 0.5, 1, 1};
  double nu1t = 0;
  vec vechSt;
  mat R1t = ominvsuretupdate_(s.y, s.n, s.X, s.k, beta, 3, ones<vec>(6), 4.5, R0inv, nu1t, vechSt);
  EXPECT_TRUE(close(R1t, R1) && close(vechSt, vechS));
  R1t = ominvsuretupdate_(s.y, s.n, s.X, s.k, beta, 3, sq, 4.5, R0inv, nu1t, vechSt);
  // The function without the underscore returns the weighted residual cross-product, E *
  // diag(sq^2) * E'.
  mat St = ominvsuretupdate(s.y, s.n, 3, s.X * beta, square(sq));
  EXPECT_TRUE(close(St, E * diagmat(square(sq)) * E.t()));
  EXPECT_TRUE(close(R1t, inv(R0inv + St)) && close(vechSt, vech_(St)));

  // one equation: 1/(R0inv + e'e)
  vec e = s.y - s.X * beta;
  // The same 18 values read as 18 observations of one equation, so nu1 = 2 + 18 = 20.
  R1 = ominvsureupdate_(s.y, 18, s.X, s.k, beta, 1, 2, mat(1, 1, fill::value(0.5)), nu1, vechS);
  EXPECT_NEAR(R1(0, 0), 1 / (0.5 + dot(e, e)), 1e-14);
  EXPECT_EQ(nu1, 20.0);
  EXPECT_NEAR(vechS(0), dot(e, e), 1e-12);
  R1t = ominvsuretupdate_(s.y, 18, s.X, s.k, beta, 1, ones<vec>(18), 2, mat(1, 1, fill::value(0.5)), nu1t, vechSt);
  EXPECT_NEAR(R1t(0, 0), R1(0, 0), 1e-14);

  // the out-parameters are written before the inverse fails
  nu1 = 0;
  // Clearing vechS shows that the failing call wrote it.
  vechS.reset();
  EXPECT_THROW(ominvsureupdate_(s.y, s.n, s.X, s.k, beta, 3, 4.5, -1e6 * eye(3, 3), nu1, vechS),
               std::runtime_error);
  EXPECT_EQ(nu1, 10.5);
  EXPECT_TRUE(close(vechS, vech_(S)));
}
