// Log densities against R's d* functions (log = TRUE) and the written-out
// multivariate formulas, the identities between forms, the IEEE values of
// invalid parameters and the order of the size errors.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "support_r.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

namespace {

// The message of the exception an expression throws ("" when none).
template <class F> std::string thrown(F f) {
  // Runs the callable and returns the message of the first std::exception it throws, or an empty
  // string when it returns normally; anything not derived from std::exception escapes, so the
  // size-error checks below compare these messages exactly or by prefix.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// rfind with start position 0 can only match at index 0, so this is true exactly when prefix
// begins s, and is true for an empty prefix.
bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// P3 is symmetric positive definite (leading minors 2, 2.75 and 2.45), so the Cholesky-based forms
// accept it and serve as the shared precision matrix of the multivariate tests.
const mat P3 = {{2.0, 0.5, 0.2}, {0.5, 1.5, -0.3}, {0.2, -0.3, 1.0}};
const vec x3 = {0.3, -1.2, 2.0}, mu3 = {1.0, -0.5, 0.4};

// R's dnorm takes a standard deviation, so callers pass the square root of a variance, or the
// inverse root of a precision.
double rdnorm(double x, double m, double s) { return R::dnorm(x, m, s, 1); }

}  // namespace

TEST(DistDens, NormalFormsEqualDnorm) {
  const vec x = {-1.0, 0.5, 3.0}, mu = {0.0, 1.0, 2.5}, s2 = {1.0, 0.25, 4.0};
  for (uword i = 0; i < 3; ++i) {
    // s2 holds variances: pdfnor1_ takes the variance, pdfnorsd1_ its square root, and pdfnor11_ a
    // precision, as the 4.0 giving sd 0.5 below shows.
    const double ref = rdnorm(x(i), mu(i), std::sqrt(s2(i)));
    EXPECT_NEAR(pdfnor1_(x(i), mu(i), s2(i)), ref, 1e-14);
    EXPECT_NEAR(pdfnor1_(x, mu, s2)(i), ref, 1e-14);
    EXPECT_NEAR(pdfnorsd1_(x, mu, sqrt(s2))(i), ref, 1e-14);
    // A scalar x against vector mean and variance gives one density per entry of mu.
    EXPECT_NEAR(pdfnor1_(x(0), mu, s2)(i), rdnorm(x(0), mu(i), std::sqrt(s2(i))), 1e-14);
    EXPECT_NEAR(pdfnorsd1_(x(0), mu, sqrt(s2))(i), rdnorm(x(0), mu(i), std::sqrt(s2(i))), 1e-14);
    EXPECT_NEAR(pdfnor1_(x, mu, 2.0)(i), rdnorm(x(i), mu(i), std::sqrt(2.0)), 1e-14);
    EXPECT_NEAR(pdfnor11_(x, mu, 4.0)(i), rdnorm(x(i), mu(i), 0.5), 1e-14);
    EXPECT_NEAR(pdfn1_(x(i)), rdnorm(x(i), 0, 1), 1e-15);
  }
  // EXPECT_EQ demands bitwise equality, so these aliases must compute the same expression, not
  // merely a close one.
  EXPECT_EQ(pdfnor1_(0.7, 0.2, 3.0), pdfnor1s(0.7, 0.2, 3.0));
  EXPECT_TRUE(all(pdfnor1_(x, mu, 2.0) == pdfnor1vvd_(x, mu, 2.0)));
  EXPECT_TRUE(approx_equal(pdfn1_(mat(x)), mat(pdfn1_(x)), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(pdfn1_(rowvec(x.t())), rowvec(pdfn1_(x).t()), "absdiff", 0.0));

  // matrix forms and the spread column
  const mat M = {{0.0, 1.0}, {2.0, -1.0}, {0.5, 0.5}}, S = {{1.0, 2.0}, {0.5, 1.0}, {3.0, 1.5}};
  // C swaps roles: the data is M + 1 and the column x is the mean, applied across each column of
  // the matrix.
  const mat A = pdfnor1_(x, M, S), B = pdfnor1_(x, M, 2.0), C = pdfnor1_(mat(M + 1.0), x, 2.0);
  const mat D = pdfnor1_(mat(M + 1.0), M, S), E = pdfnor1_(mat(M + 1.0), M, 2.0);
  for (uword i = 0; i < 3; ++i)
    for (uword j = 0; j < 2; ++j) {
      EXPECT_NEAR(A(i, j), rdnorm(x(i), M(i, j), std::sqrt(S(i, j))), 1e-14);
      EXPECT_NEAR(B(i, j), rdnorm(x(i), M(i, j), std::sqrt(2.0)), 1e-14);
      EXPECT_NEAR(C(i, j), rdnorm(M(i, j) + 1.0, x(i), std::sqrt(2.0)), 1e-14);
      EXPECT_NEAR(D(i, j), rdnorm(M(i, j) + 1.0, M(i, j), std::sqrt(S(i, j))), 1e-14);
      EXPECT_NEAR(E(i, j), rdnorm(M(i, j) + 1.0, M(i, j), std::sqrt(2.0)), 1e-14);
    }
  // Each expected prefix names the Armadillo operation that first sees the size mismatch, so x
  // against mu fails in the subtraction and a short spread fails in the division.
  EXPECT_TRUE(starts(thrown([&] { pdfnor1_(vec(2), M, S); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { pdfnor1_(x, vec(2), s2); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { pdfnor1_(x, mu, vec(2)); }), "element-wise division"));
  EXPECT_TRUE(starts(thrown([&] { pdfnor1_(1.0, mu, vec(2)); }), "element-wise division"));
  // Three empty inputs give an empty result rather than an error.
  EXPECT_EQ(pdfnor1_(vec(), vec(), vec()).n_elem, 0u);
}

TEST(DistDens, NormalInvalidParametersAndTruncation) {
  // By the previous test pdfn1_ is the standard normal log density, so at x = 0 it must equal
  // -0.5*log(2*pi) exactly.
  EXPECT_EQ(pdfn1_(0.0), -0.9189385332046727);
  EXPECT_EQ(pdfnor1_(3.0, 3.0, 1.0), -0.9189385332046727);
  // A zero variance gives NaN even when x equals the mean, while a zero precision in pdfnor11_
  // gives -Inf.
  EXPECT_TRUE(std::isnan(pdfnor1_(1.0, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(pdfnor1_(2.0, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(pdfnor1_(2.0, 1.0, -1.0)));
  EXPECT_EQ(pdfnor11_(vec({1.0}), vec({0.0}), 0.0)(0), R_NegInf);
  EXPECT_TRUE(std::isnan(pdfnor11_(vec({1.0}), vec({0.0}), -1.0)(0)));
  EXPECT_EQ(pdfnor1_(R_PosInf, 0.0, 1.0), R_NegInf);
  // A NaN input spoils only its own entry; the neighbours stay finite.
  const vec v = pdfnor1_(vec({1.0, R_NaN, 2.0}), vec(3, fill::zeros), 1.0);
  EXPECT_TRUE(std::isnan(v(1)) && std::isfinite(v(0)) && std::isfinite(v(2)));

  // Infinite bounds leave the whole mass inside, so the truncated form must reproduce the plain
  // density exactly.
  EXPECT_EQ(pdfnor1ab_(0.3, 0.1, 2.0, R_NegInf, R_PosInf), pdfnor1_(0.3, 0.1, 2.0));
  // The truncated log density is the plain one minus the log of the mass between the bounds, taken
  // from pnorm with sd sqrt(2).
  const double ref = rdnorm(0.3, 0.1, std::sqrt(2.0)) -
                     std::log(R::pnorm(1.0, 0.1, std::sqrt(2.0), 1, 0) - R::pnorm(-0.5, 0.1, std::sqrt(2.0), 1, 0));
  EXPECT_NEAR(pdfnor1ab_(0.3, 0.1, 2.0, -0.5, 1.0), ref, 1e-13);
  // Equal bounds enclose zero mass, so subtracting log 0 gives +Inf; bounds in reverse order give
  // NaN.
  EXPECT_EQ(pdfnor1ab_(0.3, 0.0, 1.0, 1.0, 1.0), R_PosInf);
  EXPECT_TRUE(std::isnan(pdfnor1ab_(0.3, 0.0, 1.0, 1.0, 0.0)));
}

TEST(DistDens, StudentTFormsEqualDt) {
  const vec x = {-1.0, 0.5, 3.0}, mu = {0.0, 1.0, 2.5}, s2 = {1.0, 0.25, 4.0}, nu = {3.0, 5.5, 30.0};
  for (uword i = 0; i < 3; ++i) {
    const double sd = std::sqrt(s2(i));
    // A scaled Student t is dt of the standardized value minus log(sd); here sd = sqrt(s2), with 4
    // degrees of freedom.
    const double ref = R::dt((x(i) - mu(i)) / sd, 4.0, 1) - std::log(sd);
    EXPECT_NEAR(pdft1_(x(i), mu(i), s2(i), 4.0), ref, 1e-13);
    EXPECT_NEAR(pdft1vvv_(x, mu, s2, 4.0)(i), ref, 1e-13);
    EXPECT_NEAR(pdftsd1_(x, mu, sqrt(s2), 4.0)(i), ref, 1e-13);
    EXPECT_NEAR(pdft1vvvv_(x, mu, s2, nu)(i), R::dt((x(i) - mu(i)) / sd, nu(i), 1) - std::log(sd), 1e-13);
    EXPECT_NEAR(pdft1_(x, mu, 2.0, 4.0)(i), R::dt((x(i) - mu(i)) / std::sqrt(2.0), 4.0, 1) - 0.5 * std::log(2.0),
                1e-13);
  }
  // A degrees-of-freedom vector filled with 4 must match the scalar-4 form.
  EXPECT_TRUE(approx_equal(pdft1vvvv_(x, mu, s2, vec(3, fill::value(4.0))), pdft1vvv_(x, mu, s2, 4.0), "absdiff", 1e-13));
  EXPECT_TRUE(approx_equal(pdft1vvv_(x, mu, vec(3, fill::value(2.0)), 4.0), pdft1_(x, mu, 2.0, 4.0), "absdiff", 1e-13));
  // With nu = 1 the t is Cauchy, whose density at its centre with unit scale is 1/pi, so the log
  // is -log(pi).
  EXPECT_NEAR(pdft1_(1.0, 1.0, 1.0, 1.0), -std::log(M_PI), 1e-15);
  EXPECT_TRUE(std::isnan(pdft1_(1.0, 1.0, 0.0, 3.0)));
  EXPECT_TRUE(std::isnan(pdft1_(1.0, 2.0, -1.0, 3.0)));
  EXPECT_TRUE(std::isnan(pdft1_(1.0, 2.0, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(pdft1_(1.0, 2.0, 1.0, -2.0)));
  EXPECT_EQ(pdft1_(R_NegInf, 2.0, 1.0, 3.0), R_NegInf);
  EXPECT_EQ(pdft1vvv_(vec(), vec(), vec(), 3.0).n_elem, 0u);
  // The size errors come in this order: x against mu in subtraction, then the spread in division,
  // then nu in multiplication.
  EXPECT_TRUE(starts(thrown([&] { pdft1vvvv_(x, vec(2), s2, nu); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { pdft1vvvv_(x, mu, vec(2), vec(2)); }), "element-wise division"));
  EXPECT_TRUE(starts(thrown([&] { pdft1vvvv_(x, mu, s2, vec(2)); }), "element-wise multiplication"));
}

TEST(DistDens, GammaAndInverseGammaEqualDgamma) {
  const vec x = {0.5, 1.0, 3.0}, a = {0.5, 2.0, 4.5}, b = {1.0, 0.5, 2.0};
  for (uword i = 0; i < 3; ++i) {
    // b is a rate, since R's dgamma takes scale 1/b.
    const double g = R::dgamma(x(i), a(i), 1.0 / b(i), 1);
    // The inverse gamma is the gamma density of 1/x times the Jacobian 1/x^2, hence the -2*log(x)
    // term.
    const double ig = R::dgamma(1.0 / x(i), a(i), 1.0 / b(i), 1) - 2.0 * std::log(x(i));
    EXPECT_NEAR(pdfg1_(x(i), a(i), b(i)), g, 1e-13);
    EXPECT_NEAR(pdfg1_(x, a, b)(i), g, 1e-13);
    EXPECT_NEAR(pdfig1_(x(i), a(i), b(i)), ig, 1e-13);
    EXPECT_NEAR(pdfig1vvv_(x, a, b)(i), ig, 1e-13);
    EXPECT_NEAR(pdfg1_(2.0, a, b)(i), R::dgamma(2.0, a(i), 1.0 / b(i), 1), 1e-13);
    EXPECT_NEAR(pdfig1_(2.0, a, b)(i), R::dgamma(0.5, a(i), 1.0 / b(i), 1) - 2.0 * std::log(2.0), 1e-13);
  }
  // The row-vector forms must match the transposed column results exactly.
  EXPECT_TRUE(approx_equal(pdfg1r_(2.0, a.t(), b.t()), rowvec(pdfg1_(2.0, a, b).t()), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(pdfig1r_(2.0, a.t(), b.t()), rowvec(pdfig1_(2.0, a, b).t()), "absdiff", 0.0));
  const mat A = join_rows(a, a + 1.0), B = join_rows(b, 2.0 * b);
  // A column x is applied to each column of the 3x2 parameter matrices, so each result column
  // equals the vector form on that column's parameters.
  const mat G = pdfg1_(x, A, B), IG = pdfig1vmm_(x, A, B);
  const mat G2 = pdfg1_(mat(join_rows(x, x)), A, B), IG2 = pdfig1_(mat(join_rows(x, x)), A, B);
  const mat G3 = pdfg1_(2.0, A, B), IG3 = pdfig1_(2.0, A, B);
  for (uword j = 0; j < 2; ++j) {
    EXPECT_TRUE(approx_equal(G.col(j), pdfg1_(x, vec(A.col(j)), vec(B.col(j))), "absdiff", 1e-14));
    EXPECT_TRUE(approx_equal(IG.col(j), pdfig1vvv_(x, vec(A.col(j)), vec(B.col(j))), "absdiff", 1e-14));
    EXPECT_TRUE(approx_equal(G2.col(j), G.col(j), "absdiff", 1e-14));
    EXPECT_TRUE(approx_equal(IG2.col(j), IG.col(j), "absdiff", 1e-14));
    EXPECT_TRUE(approx_equal(G3.col(j), pdfg1_(2.0, vec(A.col(j)), vec(B.col(j))), "absdiff", 1e-14));
    EXPECT_TRUE(approx_equal(IG3.col(j), pdfig1_(2.0, vec(A.col(j)), vec(B.col(j))), "absdiff", 1e-14));
  }
  // Shape 1 with rate 0.5 is exponential: log(0.5) - 0.5*2 = log(0.5) - 1.
  EXPECT_NEAR(pdfg1_(2.0, 1.0, 0.5), std::log(0.5) - 1.0, 1e-15);
  // At x = 1 with shape and rate 1 the inverse gamma log density is 0 - 2*log(1) - 1 = -1.
  EXPECT_NEAR(pdfig1_(1.0, 1.0, 1.0), -1.0, 1e-15);
  // At x = 0 the expected value depends on shape: -Inf for 2, NaN for 1, +Inf for 0.5.
  EXPECT_EQ(pdfg1_(0.0, 2.0, 1.0), R_NegInf);
  EXPECT_TRUE(std::isnan(pdfg1_(0.0, 1.0, 1.0)));
  EXPECT_EQ(pdfg1_(0.0, 0.5, 1.0), R_PosInf);
  EXPECT_TRUE(std::isnan(pdfig1_(0.0, 2.0, 1.0)));
  EXPECT_TRUE(std::isnan(pdfg1_(-1.0, 2.0, 1.0)) && std::isnan(pdfig1_(-1.0, 2.0, 1.0)));
  EXPECT_EQ(pdfg1_(1.0, 2.0, 0.0), R_NegInf);
  EXPECT_EQ(pdfig1_(1.0, 2.0, 0.0), R_NegInf);
  EXPECT_TRUE(std::isnan(pdfg1_(1.0, 2.0, -1.0)));
  EXPECT_EQ(pdfig1r_(1.0, rowvec(), rowvec()).n_elem, 0u);
  // Parameter matrices with fewer rows than x fail in element-wise multiplication.
  EXPECT_TRUE(starts(thrown([&] { pdfg1_(x, mat(A.rows(0, 1)), mat(B.rows(0, 1))); }), "element-wise multiplication"));
  EXPECT_TRUE(starts(thrown([&] { pdfig1r_(1.0, a.t(), rowvec(2)); }), "element-wise multiplication"));
  EXPECT_TRUE(starts(thrown([&] { pdfig1vvv_(x, a, vec(2)); }), "element-wise multiplication"));
  EXPECT_TRUE(starts(thrown([&] { pdfig1vvv_(vec(2), a, b); }), "element-wise multiplication"));
}

TEST(DistDens, MultivariateNormalForms) {
  rset("P", P3);
  rset("x", x3);
  rset("mu", mu3);
  // The reference writes out the log density with P as a precision: half log det P, minus
  // (d/2)*log(2*pi), minus half the quadratic form.
  const double ref = rnum("{e <- x - mu; 0.5*log(det(P)) - 1.5*log(2*pi) - 0.5*sum(e * (P %*% e))}");
  // Armadillo's chol returns the upper factor R with R'R = P3, the form pdfmvn1a_ and dmvn2 take
  // in place of P.
  const mat R = chol(P3);
  EXPECT_NEAR(pdfmvn1_(x3, mu3, P3), ref, 1e-13);
  EXPECT_NEAR(pdfmvn1a_(x3, mu3, R), ref, 1e-13);
  EXPECT_NEAR(dmvn2(x3, mu3, R), ref, 1e-13);
  EXPECT_NEAR(pdfmvn1(x3, mu3, P3), ref, 1e-13);
  // With x = mu and identity precision only the constant remains, -1.5*log(2*pi) for d = 3.
  EXPECT_NEAR(pdfmvn1_(x3, x3, eye(3, 3)), -1.5 * 1.8378770664093453, 1e-15);
  // With d = 1, precision 4 and e = 0.5: 0.5*log(4) = log(2), and 0.5*4*0.25 = 0.5.
  EXPECT_NEAR(pdfmvn1_(vec({0.7}), vec({0.2}), mat(1, 1, fill::value(4.0))), std::log(2.0) - 0.9189385332046727 - 2.0 * 0.25, 1e-15);

  // Each column of X with the matching column of MU is one evaluation, so m(j) equals the vector
  // form on column j.
  const mat X = join_rows(x3, mu3, x3 + 1.0), MU = join_rows(mu3, x3, mu3);
  const vec m = pdfmvn1_(X, MU, P3);
  for (uword j = 0; j < 3; ++j) EXPECT_NEAR(m(j), pdfmvn1_(vec(X.col(j)), vec(MU.col(j)), P3), 1e-13);
  EXPECT_EQ(pdfmvn1_(mat(3, 0), mat(3, 0), P3).n_elem, 0u);

  // Adding 0.3 above the diagonal and subtracting it below adds an antisymmetric part, which
  // leaves e'Pe unchanged; the test expects ref, so only the symmetric part of the matrix counts.
  mat Pa = P3;
  Pa(0, 1) += 0.3;
  Pa(1, 0) -= 0.3;
  EXPECT_NEAR(pdfmvn1_(x3, mu3, Pa), ref, 1e-13);

  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  // N has determinant -3, so it is not positive definite: pdfmvn1 still returns a finite value,
  // while pdfmvn1_ fails inside chol().
  EXPECT_TRUE(std::isfinite(pdfmvn1(vec({1.0, 0.0}), vec(2, fill::zeros), N)));
  EXPECT_EQ(thrown([&] { pdfmvn1_(vec(2), vec(2), N); }), "chol(): decomposition failed");

  // multiplier forms
  const vec one = pdfmvn2_(x3, mu3, P3, rowvec({1.0}));
  EXPECT_NEAR(one(0), ref, 1e-13);
  const vec two = pdfmvn2_(vec({0.7}), vec({0.2}), mat(1, 1, fill::value(3.0)), rowvec({1.0, 4.0}));
  // A multiplier w scales the precision; from w = 1 to 4 with P = 3 and e^2 = 0.25, the log
  // density gains 0.5*log(4) = log(2) and loses 0.5*3*3*0.25 = 1.5*3*0.25.
  EXPECT_NEAR(two(1), two(0) + std::log(2.0) - 1.5 * 3.0 * 0.25, 1e-13);
  const vec s = pdfmvn2_(0.7, 0.2, 1.0, rowvec({1.0, 0.25}));
  EXPECT_NEAR(s(0), pdfnor1_(0.7, 0.2, 1.0), 1e-15);
  // Precision 1 times w = 0.25 gives variance 4, so sd 2.
  EXPECT_NEAR(s(1), rdnorm(0.7, 0.2, 2.0), 1e-14);
  const vec sr = pdfmvn2_(0.7, rowvec({0.2, 1.0}), 2.0, rowvec({1.0, 0.5}));
  // Mean 1.0 with precision 2*0.5 = 1 gives sd 1.
  EXPECT_NEAR(sr(1), rdnorm(0.7, 1.0, 1.0), 1e-14);
  // A zero multiplier gives -Inf and a negative one NaN.
  EXPECT_EQ(pdfmvn2_(0.7, 0.2, 1.0, rowvec({0.0}))(0), R_NegInf);
  EXPECT_TRUE(std::isnan(pdfmvn2_(0.7, 0.2, 1.0, rowvec({-1.0}))(0)));
  EXPECT_EQ(pdfmvn2_(0.7, 0.2, 1.0, rowvec()).n_elem, 0u);
  // The scalar-x form indexes the mean once per multiplier, so a one-entry mean with two
  // multipliers fails as an out-of-bounds index.
  EXPECT_EQ(thrown([&] { pdfmvn2_(0.7, rowvec({0.2}), 1.0, rowvec({1.0, 2.0})); }),
            "Mat::operator(): index out of bounds");
}

TEST(DistDens, MultivariateNormalErrorOrder) {
  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  // The error order for pdfmvn1_ runs: a non-square precision fails in addition, then chol(), then
  // x - mu, then the matrix product.
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1_(vec(2), vec(3), mat(2, 3)); }), "addition"));
  EXPECT_EQ(thrown([&] { pdfmvn1_(vec(2), vec(3), N); }), "chol(): decomposition failed");
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1_(vec(2), vec(3), eye(2, 2)); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1_(vec(3), vec(3), eye(2, 2)); }), "matrix multiplication"));
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1_(mat(2, 2), mat(2, 3), eye(2, 2)); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { dmvn2(vec(3), vec(3), eye(2, 2)); }), "matrix multiplication"));
  // pdfmvn1 has its own order: the subtraction, then log_det's square check, then the product.
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1(vec(2), vec(3), mat(2, 3)); }), "subtraction"));
  EXPECT_EQ(thrown([&] { pdfmvn1(vec(2), vec(2), mat(2, 3)); }), "log_det(): given matrix must be square sized");
  EXPECT_TRUE(starts(thrown([&] { pdfmvn1(vec(3), vec(3), eye(2, 2)); }), "matrix multiplication"));
}

TEST(DistDens, MultivariateTForms) {
  rset("P", P3);
  rset("x", x3);
  rset("mu", mu3);
  const double nu = 4.5;
  rset("nu", nu);
  // The t reference uses the same precision form with the quadratic term inside log(1 + q/nu).
  const double ref = rnum("{e <- x - mu; d <- 3; lgamma((nu + d)/2) - lgamma(nu/2) - d/2*log(nu*pi) +"
                          " 0.5*log(det(P)) - (nu + d)/2*log(1 + sum(e * (P %*% e))/nu)}");
  EXPECT_NEAR(pdfmvt1_(x3, mu3, P3, nu), ref, 1e-13);
  EXPECT_NEAR(pdfmvt1(x3, mu3, P3, nu), ref, 1e-13);
  EXPECT_NEAR(pdfmvt2_(x3, mu3, P3, rowvec({1.0}), vec({nu}))(0), ref, 1e-13);
  // Swapping x and mu only flips the sign of e, so both columns give ref.
  const mat X = join_rows(x3, mu3), MU = join_rows(mu3, x3);
  const vec m = pdfmvt1_(X, MU, P3, nu);
  EXPECT_NEAR(m(0), ref, 1e-13);
  EXPECT_NEAR(m(1), ref, 1e-13);

  // d = 1: scalar, vector and matrix forms; Student-t and Cauchy values
  const double p = 2.5, sd = 1.0 / std::sqrt(p);
  const double t1 = R::dt((0.7 - 0.2) / sd, nu, 1) - std::log(sd);
  EXPECT_NEAR(pdfmvt1_(0.7, 0.2, p, nu), t1, 1e-13);
  EXPECT_NEAR(pdfmvt1_(vec({0.7}), vec({0.2}), mat(1, 1, fill::value(p)), nu), t1, 1e-13);
  EXPECT_NEAR(pdfmvt1_(mat(1, 1, fill::value(0.7)), mat(1, 1, fill::value(0.2)), mat(1, 1, fill::value(p)), nu)(0), t1, 1e-13);
  // With nu = 1 the density is Cauchy: -log(pi) + 0.5*log(p) - log(1 + p*0.25), where (0.7 -
  // 0.2)^2 = 0.25.
  EXPECT_NEAR(pdfmvt1_(0.7, 0.2, p, 1.0), -std::log(M_PI) + 0.5 * std::log(p) - std::log(1.0 + p * 0.25), 1e-14);
  // At x = mu with identity precision and d = 2, the lgamma difference is log(nu/2), and
  // subtracting log(nu*pi) leaves -log(2*pi) for any nu.
  EXPECT_NEAR(pdfmvt1_(vec({1.0, 2.0}), vec({1.0, 2.0}), eye(2, 2), nu), -std::log(2.0 * M_PI), 1e-13);
  // At very large nu the t tends to the normal, hence the looser 1e-6 tolerance.
  EXPECT_NEAR(pdfmvt1_(x3, mu3, P3, 1e8), pdfmvn1_(x3, mu3, P3), 1e-6);

  // multiplier forms: each entry depends only on its own w_k and nu_k
  const vec two = pdfmvt2_(x3, mu3, P3, rowvec({1.0, 1.0}), vec({3.0, 30.0}));
  EXPECT_NEAR(two(0), pdfmvt1_(x3, mu3, P3, 3.0), 1e-13);
  EXPECT_NEAR(two(1), pdfmvt1_(x3, mu3, P3, 30.0), 1e-13);
  // A multiplier 2 must equal passing the doubled precision 2*P3.
  EXPECT_NEAR(pdfmvt2_(x3, mu3, P3, rowvec({2.0}), vec({3.0}))(0), pdfmvt1_(x3, mu3, mat(2.0 * P3), 3.0), 1e-13);
  const vec s = pdfmvt2_(0.7, 0.2, 1.0, rowvec({1.0, 4.0}), vec({3.0, 7.0}));
  EXPECT_NEAR(s(0), pdft1_(0.7, 0.2, 1.0, 3.0), 1e-13);
  // Precision 1 times w = 4 is variance 0.25 for pdft1_.
  EXPECT_NEAR(s(1), pdft1_(0.7, 0.2, 0.25, 7.0), 1e-13);
  const vec sr = pdfmvt2r_(0.7, rowvec({0.2, 1.0}), 1.0, rowvec({1.0, 4.0}), vec({3.0, 7.0}));
  EXPECT_NEAR(sr(1), pdft1_(0.7, 1.0, 0.25, 7.0), 1e-13);
  EXPECT_EQ(pdfmvt2_(0.7, 0.2, 1.0, rowvec({0.0}), vec({3.0}))(0), R_NegInf);
  EXPECT_TRUE(std::isnan(pdfmvt2_(0.7, 0.2, 1.0, rowvec({-1.0}), vec({3.0}))(0)));
  EXPECT_TRUE(std::isnan(pdfmvt1_(x3, mu3, P3, -1.0)));
  EXPECT_EQ(pdfmvt2_(0.7, 0.2, 1.0, rowvec(), vec()).n_elem, 0u);

  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  EXPECT_TRUE(std::isfinite(pdfmvt1(vec({1.0, 0.0}), vec(2, fill::zeros), N, 3.0)));
  EXPECT_EQ(thrown([&] { pdfmvt1_(vec(2), vec(2), N, 3.0); }), "chol(): decomposition failed");
  EXPECT_TRUE(starts(thrown([&] { pdfmvt1_(vec(2), vec(3), mat(2, 3), 3.0); }), "addition"));
  EXPECT_TRUE(starts(thrown([&] { pdfmvt1_(vec(2), vec(3), eye(2, 2), 3.0); }), "subtraction"));
  EXPECT_TRUE(starts(thrown([&] { pdfmvt1_(vec(3), vec(3), eye(2, 2), 3.0); }), "matrix multiplication"));
  // A nu vector shorter than the multipliers fails in element-wise division, and in the scalar
  // form as an out-of-bounds index.
  EXPECT_TRUE(starts(thrown([&] { pdfmvt2_(x3, mu3, P3, rowvec({1.0, 1.0}), vec({3.0})); }), "element-wise division"));
  EXPECT_EQ(thrown([&] { pdfmvt2_(0.7, 0.2, 1.0, rowvec({1.0, 1.0}), vec({3.0})); }),
            "Mat::operator(): index out of bounds");
  EXPECT_EQ(thrown([&] { pdfmvt1(vec(2), vec(2), mat(2, 3), 3.0); }), "log_det(): given matrix must be square sized");
}

TEST(DistDens, WishartInverseWishartAndDirichlet) {
  const mat I = eye(2, 2);
  // For W = I, second argument I, nu = 3, p = 2: -3*log(2) - log Gamma_2(1.5), where log
  // Gamma_2(1.5) = log(pi) - log(2), then -tr(I)/2 = -1, giving -2*log(2) - log(pi) - 1.
  const double idref = -2.0 * std::log(2.0) - std::log(M_PI) - 1.0;
  EXPECT_NEAR(pdfwish1_(I, I, 3.0), idref, 1e-13);
  EXPECT_NEAR(pdfiwish1_(I, I, 3.0), idref, 1e-13);

  const mat S = {{1.0, 0.3}, {0.3, 2.0}}, W = {{3.0, -0.5}, {-0.5, 1.5}};
  rset("S", S);
  rset("W", W);
  const double wref = rnum("{nu <- 5; p <- 2; Si <- solve(S); -nu*p/2*log(2) - (p*(p-1)/4*log(pi) +"
                           " lgamma(nu/2) + lgamma(nu/2 - 0.5)) + nu/2*log(det(Si)) + (nu-p-1)/2*log(det(W))"
                           " - 0.5*sum(diag(Si %*% W))}");
  // The reference uses Si = solve(S) in log det and in the trace with W, so pdfwish1_'s second
  // argument is Si and the call passes inv(S).
  EXPECT_NEAR(pdfwish1_(W, inv(S), 5.0), wref, 1e-12);
  const double iwref = rnum("{nu <- 5; p <- 2; -nu*p/2*log(2) - (p*(p-1)/4*log(pi) + lgamma(nu/2) +"
                            " lgamma(nu/2 - 0.5)) + nu/2*log(det(S)) - (nu+p+1)/2*log(det(W))"
                            " - 0.5*sum(diag(solve(W) %*% S))}");
  EXPECT_NEAR(pdfiwish1_(W, S, 5.0), iwref, 1e-12);

  // In one dimension the Wishart with inverse scale 0.5 and nu = 5 is a gamma with shape 2.5 and
  // rate 0.25, scale 4 in R's terms.
  EXPECT_NEAR(pdfwish1_(mat(1, 1, fill::value(2.0)), mat(1, 1, fill::value(0.5)), 5.0), R::dgamma(2.0, 2.5, 1.0 / 0.25, 1), 1e-13);
  EXPECT_NEAR(pdfiwish1_(mat(1, 1, fill::value(2.0)), mat(1, 1, fill::value(0.5)), 5.0), pdfig1_(2.0, 2.5, 0.25), 1e-13);
  EXPECT_TRUE(std::isnan(pdfwish1_(mat(1, 1, fill::value(-1.0)), mat(1, 1, fill::value(1.0)), 5.0)));

  mat Wa = W;
  Wa(0, 1) += 0.2;
  // An asymmetric W must give the same value as its symmetric part, and the following check
  // requires the call to leave Wa unaltered.
  EXPECT_NEAR(pdfwish1_(Wa, inv(S), 5.0), pdfwish1_((Wa + Wa.t()) / 2, inv(S), 5.0), 1e-13);
  EXPECT_EQ(Wa(0, 1), W(0, 1) + 0.2);
  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  EXPECT_EQ(thrown([&] { pdfwish1_(N, I, 5.0); }), "chol(): decomposition failed");
  EXPECT_TRUE(starts(thrown([&] { pdfwish1_(mat(2, 3), mat(2, 3), 5.0); }), "addition"));
  EXPECT_TRUE(starts(thrown([&] { pdfiwish1_(I, eye(3, 3), 5.0); }), "matrix multiplication"));
  // A 1x0 W fails as an out-of-bounds element access rather than a size error.
  EXPECT_EQ(thrown([&] { pdfwish1_(mat(1, 0), mat(1, 1), 5.0); }), "Mat::operator(): index out of bounds");

  // Dir(2, 2) at (0.5, 0.5) is Gamma(4)/(Gamma(2)^2)*0.5*0.5 = 6*0.25 = 1.5.
  EXPECT_NEAR(pdfdir_(vec({0.5, 0.5}), vec({2.0, 2.0})), std::log(1.5), 1e-14);
  // With two components the Dirichlet is the beta density of the first coordinate.
  EXPECT_NEAR(pdfdir_(vec({0.3, 0.7}), vec({2.5, 1.5})), R::dbeta(0.3, 2.5, 1.5, 1), 1e-13);
  // Dir(1, 1, 1) is constant Gamma(3) = 2 over the simplex.
  EXPECT_NEAR(pdfdir_(vec({0.2, 0.3, 0.5}), vec(3, fill::ones)), std::log(2.0), 1e-14);
  // On the boundary the value depends on the concentration: -Inf for 2, +Inf for 0.5, NaN for 1.
  EXPECT_EQ(pdfdir_(vec({0.0, 1.0}), vec({2.0, 1.0})), R_NegInf);
  EXPECT_EQ(pdfdir_(vec({0.0, 1.0}), vec({0.5, 1.0})), R_PosInf);
  EXPECT_TRUE(std::isnan(pdfdir_(vec({0.0, 1.0}), vec({1.0, 1.0}))));
  EXPECT_TRUE(starts(thrown([&] { pdfdir_(vec(2), vec(3)); }), "element-wise multiplication"));
}
