// Multivariate normal and t draws against their definition computed in R
// from the same stream, and the second generator set against the first.
#include <gtest/gtest.h>
#include "support_r.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

namespace {
// Same peek at the next uniform as in the other distribution tests, leaving the stream unchanged.
double nextunif() { return rnum("{s <- .Random.seed; u <- runif(1); .Random.seed <<- s; u}"); }
// Symmetric positive definite fixture, also copied into R with rset for the reference expressions.
const mat P3 = {{2.0, 0.5, 0.2}, {0.5, 1.5, -0.3}, {0.2, -0.3, 1.0}};
const vec mu3 = {1.0, -2.0, 0.5};
}  // namespace

TEST(DistMv, NormalDrawsInBothForms) {
  Rcpp::RNGScope scope;
  rset("P", P3);
  rset("mu", mu3);
  rseed(21);
  const vec a = rndmvn_(mu3, P3);
  const vec b = rndmvn1_(mu3, P3);
  const double next = nextunif();
  rseed(21);
  // The first form uses mu + t(chol(P)) z, so P acts as a covariance. The second uses
  // backsolve(chol(P), z), so P acts as a precision. Each uses exactly three normals.
  EXPECT_TRUE(approx_equal(a, rvec("mu + t(chol(P)) %*% rnorm(3)"), "absdiff", 1e-13));
  EXPECT_TRUE(approx_equal(b, rvec("mu + backsolve(chol(P), rnorm(3))"), "absdiff", 1e-13));
  EXPECT_EQ(next, rnum("runif(1)"));

  rseed(22);
  const vec c = rndmvn_(mu3, eye(3, 3));
  rseed(22);
  const vec d = rndmvn1_(mu3, eye(3, 3));
  rseed(22);
  // With the identity both forms reduce to mu + z exactly.
  EXPECT_TRUE(approx_equal(c, mu3 + rvec("rnorm(3)"), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(c, d, "absdiff", 0.0));

  mat Pa = P3;
  Pa(0, 2) += 0.7;
  Pa(2, 0) -= 0.7;
  const mat Pcopy = Pa;
  rseed(23);
  const vec e = rndmvn1_(mu3, Pa);
  rseed(23);
  // Only the symmetric part of the matrix matters, and the input stays unmodified.
  EXPECT_TRUE(approx_equal(e, rndmvn1_(mu3, (Pa + Pa.t()) / 2), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(Pa, Pcopy, "absdiff", 0.0));

  rseed(24);
  // For a 1x1 matrix of 4, the covariance form scales the normal by 2 and the precision form by
  // 0.5.
  const double u1 = rndmvn_(vec({1.0}), mat(1, 1, fill::value(4.0)))(0);
  const double u2 = rndmvn1_(vec({1.0}), mat(1, 1, fill::value(4.0)))(0);
  rseed(24);
  const vec z2 = rvec("rnorm(2)");
  EXPECT_NEAR(u1, 1.0 + 2.0 * z2(0), 1e-14);
  EXPECT_NEAR(u2, 1.0 + 0.5 * z2(1), 1e-14);
}

TEST(DistMv, TDrawsNormalsFirstThenOneChisq) {
  Rcpp::RNGScope scope;
  rset("V", P3);
  rset("mu", mu3);
  rseed(25);
  const vec a = rndmvt_(5.0, mu3, P3);
  const double next = nextunif();
  rseed(25);
  const vec b = rmvta(5.0, mu3, P3);
  rseed(25);
  const vec c = rndmvt1_(5.0, mu3, P3);
  rseed(25);
  // The three normals are drawn before the one chi-square. The result divides the covariance-form
  // normal by sqrt(g/df).
  EXPECT_TRUE(approx_equal(a, rvec("{z <- rnorm(3); g <- rchisq(1, 5); mu + t(chol(V)) %*% z / sqrt(g/5)}"),
                           "absdiff", 1e-13));
  EXPECT_EQ(next, rnum("runif(1)"));
  EXPECT_TRUE(approx_equal(a, b, "absdiff", 0.0));
  rseed(25);
  EXPECT_TRUE(approx_equal(c, rvec("{z <- rnorm(3); g <- rchisq(1, 5); mu + backsolve(chol(V), z) / sqrt(g/5)}"),
                           "absdiff", 1e-13));
  // an empty location still draws its chi-square
  rseed(26);
  // Even with an empty location, the stream advances by one chi-square.
  EXPECT_EQ(rndmvt_(3.0, vec(), mat()).n_elem, 0u);
  const double after = nextunif();
  rseed(26);
  EXPECT_EQ(after, rnum("{rchisq(1, 3); runif(1)}"));
  // Zero degrees of freedom give NaN.
  EXPECT_TRUE(rmvta(0.0, mu3, P3).has_nan());
}

TEST(DistMv, SecondGeneratorSetMatchesTheFirst) {
  Rcpp::RNGScope scope;
  rseed(27);
  const vec a = rnorma(5);
  const double b = rnorma();
  const vec c = rchisqa(4, 3.0);
  const double d = rchisqs(2.5);
  const double t = rta(4.0, 1.0, 2.0);
  rseed(27);
  // Both sets are drawn in the same order from the same seed, so their results must agree exactly.
  EXPECT_TRUE(approx_equal(a, rndn_(5), "absdiff", 0.0));
  EXPECT_EQ(b, rndn_());
  EXPECT_TRUE(approx_equal(c, rndc_(4, 3.0), "absdiff", 0.0));
  EXPECT_EQ(d, rndc_(2.5));
  EXPECT_EQ(t, rndt_(4.0, 1.0, 2.0));
  EXPECT_EQ(rnorma(0).n_elem, 0u);
}

TEST(DistMv, FailuresComeBeforeAnyDraw) {
  Rcpp::RNGScope scope;
  rseed(28);
  const double before = nextunif();
  const mat N = {{1.0, 2.0}, {2.0, 1.0}};
  // An indefinite matrix fails in chol, and a non-square one fails with a logic_error. In every
  // case the check below shows no draw was made first.
  EXPECT_THROW(rndmvn1_(vec(2), N), std::runtime_error);
  EXPECT_THROW(rndmvn_(vec(2), N), std::runtime_error);
  EXPECT_THROW(rmvta(3.0, vec(2), N), std::runtime_error);
  EXPECT_THROW(rndmvt1_(3.0, vec(2), mat(2, 3, fill::ones)), std::logic_error);
  EXPECT_EQ(nextunif(), before);
  // A size mismatch surfaces as Armadillo's message: from the multiplication in the covariance
  // form, and from solve in the precision form.
  try {
    rndmvn_(vec(3, fill::zeros), eye(2, 2));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("matrix multiplication"), std::string::npos);
  }
  try {
    rndmvn1_(vec(3, fill::zeros), eye(2, 2));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "solve(): number of rows in given matrices must be the same");
  }
}

TEST(DistMv, TruncatedAndStudentTDraws) {
  Rcpp::RNGScope scope;
  rseed(29);
  // The second argument is a variance, so the sd is 2. The bounds 0 and 2 standardise to -0.5 and
  // 0.5, and the draw is the inverse CDF of a uniform between their probabilities.
  const double x = rndnab_(1.0, 4.0, 0.0, 2.0);
  // An upper bound only: (0.5 - 1)/2 = -0.25, so the uniform is scaled by pnorm(-0.25).
  const double y = rndnna_(1.0, 4.0, 0.5);
  rseed(29);
  EXPECT_NEAR(x, rnum("{Fa <- pnorm(-0.5); Fb <- pnorm(0.5); 2*qnorm(Fa + (Fb - Fa)*runif(1)) + 1}"), 1e-12);
  EXPECT_NEAR(y, rnum("2*qnorm(pnorm(-0.25)*runif(1)) + 1"), 1e-12);

  rseed(30);
  // The vector form draws all three normals before its three chi-squares. The default call uses 4
  // degrees of freedom.
  const vec t = rndt_(3, 5.0);
  const double t0 = rndt_();
  rseed(30);
  EXPECT_TRUE(approx_equal(t, rvec("{z <- rnorm(3); g <- rchisq(3, 5); z/sqrt(g/5)}"), "absdiff", 1e-13));
  EXPECT_NEAR(t0, rnum("{z <- rnorm(1); z/sqrt(rchisq(1, 4)*0.25)}"), 1e-13);

  // a >= b prints a line, returns 0 and leaves the stream alone
  rseed(31);
  const double before = nextunif();
  // Both calls print the line once each and draw nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(rndnab_(0.0, 1.0, 1.0, 1.0), 0.0);
  const mat F = rndnab_(mat(2, 2, fill::value(3.0)), mat(2, 2, fill::ones), 3.0, 2.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a is not smaller than b\na is not smaller than b\n");
  EXPECT_TRUE(all(vectorise(F) == 0.5));
  EXPECT_EQ(nextunif(), before);
  // The expected values far in the tails: +Inf for [9, 10], a value inside (-10, -9) for [-10,
  // -9], and -Inf below an upper bound of -40.
  EXPECT_EQ(rndnab_(0.0, 1.0, 9.0, 10.0), R_PosInf);
  const double far = rndnab_(0.0, 1.0, -10.0, -9.0);
  EXPECT_TRUE(far > -10.0 && far < -9.0);
  EXPECT_EQ(rndnna_(0.0, 1.0, -40.0), R_NegInf);
}

// Inside bounds, with the analytic mean of the truncated normal.
TEST(DistMv, TruncatedNormalMeans) {
  Rcpp::RNGScope scope;
  rseed(32);
  const int n = 20000;
  const mat mu(n, 1, fill::value(1.0)), s2(n, 1, fill::value(4.0));
  // The variance and the bound are each passed as a matrix or as a scalar, and every form must
  // keep its draws within the bounds.
  const mat ab = rndnab_(mu, s2, 0.0, 3.0), na = rndnna_(mu, s2, 0.5);
  const mat nb = rndnna_(mu, 4.0, 0.5), nc = rndnna_(mu, s2, mat(n, 1, fill::value(0.5)));
  EXPECT_TRUE(all(vectorise(ab) > 0.0 && vectorise(ab) < 3.0));
  EXPECT_TRUE(all(vectorise(na) < 0.5) && all(vectorise(nb) < 0.5) && all(vectorise(nc) < 0.5));
  // For bounds 0 and 3 with mean 1 and sd 2, the standardised bounds are -0.5 and 1, and the mean
  // is mu + sd(phi(a) - phi(b))/(Phi(b) - Phi(a)).
  const double mab = rnum("{a <- -0.5; b <- 1; 1 + 2*(dnorm(a) - dnorm(b))/(pnorm(b) - pnorm(a))}");
  const double mna = rnum("{b <- -0.25; 1 - 2*dnorm(b)/pnorm(b)}");
  EXPECT_NEAR(mean(vectorise(ab)), mab, 4.0 * stddev(vectorise(ab)) / std::sqrt(n));
  EXPECT_NEAR(mean(vectorise(na)), mna, 4.0 * stddev(vectorise(na)) / std::sqrt(n));
  EXPECT_NEAR(mean(vectorise(nb)), mna, 4.0 * stddev(vectorise(nb)) / std::sqrt(n));
}

TEST(DistMv, ConditionalMomentsAndTobitSweep) {
  const mat P = {{2.0, 1.0}, {1.0, 2.0}};
  double cm = 0.0, cs = 0.0;
  // P is read as a precision. For index 1 (1-based), q = 1/2, cm = 0 - 0.5*1*(1 - 0) = -0.5 and cs
  // = sqrt(0.5), while z's own entry 7 is not read.
  EXPECT_EQ(fcdn_(vec({7.0, 1.0}), vec({0.0, 0.0}), mat(), P, 1, cm, cs), 0);
  EXPECT_DOUBLE_EQ(cm, -0.5);
  EXPECT_DOUBLE_EQ(cs, std::sqrt(0.5));
  // For a 1x1 precision of 4, cm is the mean 2 and cs = sqrt(1/4) = 0.5.
  fcdn_(vec({5.0}), vec({2.0}), mat(), mat(1, 1, fill::value(4.0)), 1, cm, cs);
  EXPECT_EQ(cm, 2.0);
  EXPECT_EQ(cs, 0.5);
  // Indices 0 and 3 fall outside 1..2 and throw.
  EXPECT_THROW(fcdn_(vec(2), vec(2), mat(), P, 0, cm, cs), std::logic_error);
  EXPECT_THROW(fcdn_(vec(2), vec(2), mat(), P, 3, cm, cs), std::logic_error);

  Rcpp::RNGScope scope;
  const vec z = {0.5, -1.0, 2.0}, mu = {0.2, -0.1, 0.3}, zs = {-0.3, -0.2, -0.1};
  rset("P3", P3);
  rset("z", z);
  rset("mu", mu);
  rset("zs", zs);
  rseed(33);
  double lp = 1.0;
  const vec w = zigenmvtobit_(z, vec({3.0, 1.0}), mu, mat(), P3, zs, 1, lp);
  rseed(33);
  // Indices 3 then 1 are redrawn in the order given, each below 0 given the current other entries.
  // Each step adds log density of zs minus the log of the truncation mass.
  const vec ref = rvec("{w <- z; lp <- 1; for (k in c(3, 1)) { o <- setdiff(1:3, k); q <- 1/P3[k, k];"
                       " cm <- mu[k] - q * sum(P3[o, k] * (w[o] - mu[o])); cs <- sqrt(q);"
                       " w[k] <- cm + cs * qnorm(pnorm(-cm/cs) * runif(1));"
                       " lp <- lp + dnorm(zs[k], cm, cs, log = TRUE) - pnorm(-cm/cs, log.p = TRUE) };"
                       " c(w, lp)}");
  EXPECT_TRUE(approx_equal(w, ref.head(3), "absdiff", 1e-12));
  EXPECT_NEAR(lp, ref(3), 1e-10);
  // The swept entries are negative, and the entry not in the list is unchanged.
  EXPECT_TRUE(w(0) < 0.0 && w(2) < 0.0 && w(1) == z(1));
  double lp0 = 2.0;
  // An empty index list returns z unchanged.
  EXPECT_TRUE(approx_equal(zigenmvtobit_(z, vec(), mu, mat(), P3, zs, 1, lp0), z, "absdiff", 0.0));
  zigenmvtobit_(z, vec({2.0}), mu, mat(), P3, zs, 2, lp0);
  // With 2 as the seventh argument, lp0 keeps its value.
  EXPECT_EQ(lp0, 2.0);
  EXPECT_THROW(zigenmvtobit_(z, vec({R_NaN}), mu, mat(), P3, zs, 0, lp0), Rcpp::exception);
}
