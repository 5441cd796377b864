// Dirichlet-process blocks that no routine reaches on their own: the
// auxiliary and concentration draws, the cluster precisions, the internal
// forms of the sweep and the particle likelihood, and the record-returning
// sampler.
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include "zuk/dpmixture/dpmixture.h"
#include "support_r.h"

using namespace arma;

namespace {

// Draws through R's runif, which advances the stream. It is used right after a call to record the
// uniform that follows it.
double runif1() { return Rcpp::as<double>(Rcpp::Function("runif")(1)); }

// The process's standard output of f, as a string.
template <class F> std::string captured(F f) {
  // std::cout is redirected to a local buffer. The catch restores it before rethrowing, so cout is
  // never left pointing at buf after buf is destroyed.
  std::ostringstream buf;
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return buf.str();
}

}  // namespace

TEST(DpmConcentration, DrawsEqualTheirConstructionInR) {
  Rcpp::RNGScope scope;
  // eta ~ Beta(alpha + 1, n): lamstar is not read
  rseed(3);
  // n is the length of the first argument (7) and alpha is 1.4, giving rbeta(1, 2.4, 7).
  const double eta = udpmgen_(vec(7, fill::ones), rowvec(3, fill::ones), 1.4);
  const double next = runif1();
  EXPECT_DOUBLE_EQ(eta, rnum("set.seed(3); rbeta(1, 2.4, 7)"));
  EXPECT_EQ(next, rnum("runif(1)"));
  rseed(3);
  EXPECT_EQ(udpmgen_(mat(7, 1, fill::ones), mat(1, 9), 1.4), eta);

  // (n, k, eta): r below 1, r above 1 (where the weight r of the larger shape
  // would exceed 1), k = 1
  reval("aref <- function(n, k, eta, a, b, x) { rate <- b - log(eta); r <- (a + k - 1) / (n * rate);"
        "p <- r / (1 + r); sh <- if (runif(1) <= p) a + k else a + k - 1;"
        "c(rgamma(1, sh) / rate, p * dgamma(x, a + k, rate) + (1 - p) * dgamma(x, a + k - 1, rate)) }");
  const double cases[][3] = {{50, 3, 0.4}, {4, 12, 0.9}, {20, 1, 0.05}};
  for (const auto& c : cases) {
    // n and k come from the lengths of the first two arguments; their contents are zeros and
    // unused.
    const int n = c[0], k = c[1];
    double pdf = -1.0;
    rseed(8);
    const double a1 = alphadpmgen_(vec(n, fill::zeros), rowvec(k, fill::zeros), c[2], 1.5, 0.7,
                                   1, 2.2, pdf);
    const double next1 = runif1();
    std::ostringstream call;
    call << "set.seed(8); aref(" << n << ", " << k << ", " << c[2] << ", 1.5, 0.7, 2.2)";
    const vec ref = rvec(call.str());
    EXPECT_NEAR(a1, ref(0), 1e-12 * ref(0));
    EXPECT_NEAR(pdf, ref(1), 1e-12 * ref(1));
    EXPECT_EQ(next1, rnum("runif(1)"));
    // any other flag writes exactly 0 and draws the same
    for (int flag : {0, 2}) {
      double p2 = -1.0;
      rseed(8);
      EXPECT_EQ(alphadpmgen_(vec(n, fill::zeros), rowvec(k, fill::zeros), c[2], 1.5, 0.7, flag,
                             2.2, p2), a1);
      EXPECT_EQ(p2, 0.0);
    }
    double p3 = -1.0;
    rseed(8);
    // The matrix forms, with the same lengths, must give the same draw and density.
    EXPECT_EQ(alphadpmgen_(mat(n, 1), mat(1, k), c[2], 1.5, 0.7, 1, 2.2, p3), a1);
    EXPECT_EQ(p3, pdf);
  }
}

TEST(DpmConcentration, DrawsAndDensityAreThoseOfTheExactConditional) {
  Rcpp::RNGScope scope;
  // alpha given eta and k is proportional to alpha^(a + k - 2) (alpha + n)
  // exp(-alpha (b - log eta)); moments and density by quadrature in R
  reval("exact <- function(n, k, eta, a, b) { rate <- b - log(eta);"
        "  x0 <- (a + k - 1) / rate; lf <- function(x) (a + k - 2) * log(x) + log(x + n) - x * rate;"
        "  f <- function(x) exp(lf(x) - lf(x0));"
        "  z <- integrate(f, 0, Inf, rel.tol = 1e-12)$value;"
        "  mo <- sapply(1:4, function(j) integrate(function(x) x^j * f(x) / z, 0, Inf, rel.tol = 1e-12)$value);"
        "  list(dens = function(x) f(x) / z, mo = mo) }");
  // r = 0.26 and r = 8.2
  const double cases[][3] = {{60, 4, 0.3}, {3, 25, 0.8}};
  for (const auto& c : cases) {
    const int n = c[0], k = c[1];
    const double eta = c[2], a = 2.0, b = 1.0;
    std::ostringstream call;
    call << "ex <- exact(" << n << ", " << k << ", " << eta << ", " << a << ", " << b << ")";
    reval(call.str());
    const vec mo = rvec("ex$mo");
    const double mean = mo(0), var = mo(1) - mo(0) * mo(0);
    // The fourth central moment, from raw moments, sets the standard error of the sample variance,
    // sqrt((m4 - var^2)/N).
    const double m4 = mo(3) - 4 * mo(2) * mo(0) + 6 * mo(1) * mo(0) * mo(0) - 3 * std::pow(mo(0), 4);
    const int N = 20000;
    vec draws(N);
    double pdf = 0.0;
    rseed(5);
    for (int i = 0; i < N; ++i)
      draws(i) = alphadpmgen_(vec(n), rowvec(k), eta, a, b, 0, 0.0, pdf);
    EXPECT_LT(std::abs(arma::mean(draws) - mean), 4 * std::sqrt(var / N));
    EXPECT_LT(std::abs(arma::var(draws) - var), 4 * std::sqrt((m4 - var * var) / N));

    // the density written with flag 1 is the exact conditional's, point by point
    const vec grid = linspace(1e-3, mean + 12 * std::sqrt(var), 4001);
    vec dens(grid.n_elem);
    for (uword i = 0; i < grid.n_elem; ++i) {
      // With flag 1 the density at grid(i) is written into dens(i). The draw that each call also
      // makes is discarded.
      alphadpmgen_(vec(n), rowvec(k), eta, a, b, 1, grid(i), dens(i));
      ASSERT_GE(dens(i), 0.0);
    }
    rset("grid", grid);
    EXPECT_TRUE(approx_equal(dens, rvec("ex$dens(grid)"), "reldiff", 1e-9));
    EXPECT_NEAR(as_scalar(trapz(grid, dens)), 1.0, 1e-5);
  }
}

TEST(DpmPrecisions, DrawsEqualTheirConstructionInR) {
  Rcpp::RNGScope scope;
  // Nine residuals with four clusters. Cluster j gets rgamma((n_j + nu)/2) / ((sum of e^2/t2 in j
  // + nu)/2), drawn for j = 1 up to max(S).
  reval("set.seed(2); e <- rnorm(9); S <- c(2L, 1L, 3L, 1L, 2L, 2L, 4L, 3L, 1L);"
        "lref <- function(e, t2, S, nu) { e2 <- e^2 / t2; sapply(seq_len(max(S)), function(j)"
        "  rgamma(1, (sum(S == j) + nu) / 2) / ((sum(e2[S == j]) + nu) / 2)) }");
  const vec e = rvec("e");
  const ivec S = Rcpp::as<ivec>(reval("S"));
  // The labelings are the given one, a single cluster, and nine singletons.
  for (const ivec& lab : {S, ivec(9, fill::ones), ivec(regspace<ivec>(1, 9))}) {
    rset("lab", lab);
    // lam starts at length 2; the check below expects one entry per observation.
    vec lam(2), sq, isq;
    rseed(6);
    // capN is not read, even when it is empty
    const rowvec ls = regdplamgen_(e, 0.7, lab, vec(), 4.5, lam, sq, isq);
    const double next = runif1();
    const vec ref = rvec("set.seed(6); lref(e, 0.7, lab, 4.5)");
    EXPECT_EQ(next, rnum("runif(1)"));
    ASSERT_EQ(ls.n_elem, ref.n_elem);
    EXPECT_TRUE(approx_equal(ls.t(), ref, "reldiff", 1e-12));
    for (uword i = 0; i < e.n_elem; ++i) {
      // Each observation gets its cluster's value by 1-based label, with exact sqrt and inverse
      // sqrt.
      EXPECT_EQ(lam(i), ls(lab(i) - 1));
      EXPECT_EQ(sq(i), std::sqrt(lam(i)));
      EXPECT_EQ(isq(i), 1.0 / std::sqrt(lam(i)));
    }
  }
  vec lam, sq, isq;
  // Empty labels throw, and a length mismatch gives the exact message.
  EXPECT_THROW(regdplamgen_(e, 0.7, ivec(), vec(), 4.5, lam, sq, isq), std::exception);
  try {
    regdplamgen_(e, 0.7, ivec(3, fill::ones), vec(), 4.5, lam, sq, isq);
    FAIL();
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(), "S must have the length of e (9), not 3");
  }
}

TEST(DpmInternalForms, SweepAndLikelihoodEqualTheirRoutines) {
  Rcpp::RNGScope scope;
  reval("set.seed(9); y <- rt(25, 3); xb <- rep(0.1, 25); lam <- rep(c(1, 2), length.out = 25)");
  const vec y = rvec("y"), xb = rvec("xb"), lam = rvec("lam");
  vec capN;
  ivec S;
  rseed(4);
  // The internal form writes capN and S through references. The list form returns them under S1
  // and capN1.
  const vec e = sregdpgen_(y, xb, 1.2, lam, 5, 1.3, capN, S);
  rseed(4);
  const Rcpp::List r = sregdpgen(y, xb, 1.2, lam, 5, 1.3);
  EXPECT_TRUE(approx_equal(e, Rcpp::as<vec>(r["e"]), "absdiff", 0.0));
  EXPECT_TRUE(all(S == Rcpp::as<ivec>(r["S1"])));
  EXPECT_TRUE(approx_equal(capN, Rcpp::as<vec>(r["capN1"]), "absdiff", 0.0));
  rseed(4);
  const rowvec L1 = likdp3_(y, xb, 1.2, 1.3, 5, 30);
  rseed(4);
  const rowvec L2 = likdpm(y, xb, 1.2, 1.3, 5, 30);
  EXPECT_TRUE(approx_equal(L1, L2, "absdiff", 0.0));
}

TEST(DpmSampler, RecordFormEqualsListFormAndPrintsWithoutSpaces) {
  Rcpp::RNGScope scope;
  reval("set.seed(3); n <- 12; X <- cbind(1, seq(-1, 1, length.out = n));"
        "y <- drop(X %*% c(0.5, 1)) + rt(n, 4) * 0.6; Bn <- matrix(c(0.5, 0.1, 0.1 + 1e-15, 0.25), 2)");
  const vec y = rvec("y");
  const mat X = rmat("X"), Bn = rmat("Bn");
  const vec b0 = {0.2, 0.0};
  rseed(7);
  Rcpp::List l;
  const std::string out1 = captured([&] { l = dpmreg_(y, X, b0, Bn, 0.5, 0.4, 2, 1.5, 5, 0, 1000); });
  rseed(7);
  teskreg t;
  const std::string out0 = captured([&] { t = dpmreg0_(y, X, b0, Bn, 0.5, 0.4, 2, 1.5, 5, 0, 1000); });

  EXPECT_TRUE(approx_equal(t.betam, Rcpp::as<mat>(l["betam"]), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(t.tau2m, Rcpp::as<mat>(l["tau2m"]), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(t.s2m, Rcpp::as<mat>(l["s2m"]), "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(t.B0inv, Bn, "absdiff", 0.0));
  // Two of these list keys carry a trailing underscore that the member names lack.
  const std::pair<double, const char*> scalars[] = {
      {t.loglik, "loglik"},     {t.priorbeta, "priorbeta"}, {t.postbeta, "postbeta"},
      {t.priortau2, "priortau2"}, {t.posttau2, "posttau2"}, {t.logmarg, "logmarg"},
      {t.margnse, "margnse"},   {t.v0, "v0_"},             {t.d0, "d0_"}};
  for (const auto& s : scalars) EXPECT_EQ(s.first, Rcpp::as<double>(l[s.second])) << s.second;
  // members that belong to other producers stay as constructed
  EXPECT_TRUE(t.beta.is_empty() && t.lamm.is_empty() && t.Bls.is_empty());
  EXPECT_TRUE(std::isnan(t.s2) && std::isnan(t.priors2) && std::isnan(t.betaord));

  // the same lines, the labels without their trailing space
  // a progress label's trailing space goes, whether its count follows on the
  // same line or its value on the next
  std::string spaced;
  std::istringstream in(out1);
  for (std::string line; std::getline(in, line);) {
    // For each progress line, remove a trailing space, or else the last space before the count.
    // For example, "this is g 1000" becomes "this is g1000".
    if (line.rfind("this is ", 0) == 0) line.erase(line.back() == ' ' ? line.size() - 1 : line.rfind(' '), 1);
    spaced += line + "\n";
  }
  EXPECT_EQ(out0, spaced);
  EXPECT_NE(out0.find("this is g1000\n"), std::string::npos);
  EXPECT_NE(out0.find("this is g in second reduced run1000\n"), std::string::npos);
  // The list form keeps the space before the count.
  EXPECT_NE(out1.find("this is g 1000\n"), std::string::npos);
}
