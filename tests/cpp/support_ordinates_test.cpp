// Ordinate averaging and the numerical standard error.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

TEST(SupportOrdinates, PdfavgClosedForms) {
  rowvec w;
  // pdfavg_ returns log(mean(exp(x))) and writes w = exp(x - max(x)). A single value gives itself
  // and weight 1.
  EXPECT_EQ(pdfavg_(rowvec{-3.5}, w), -3.5);
  EXPECT_TRUE(approx_equal(w, rowvec{1}, "absdiff", 0));
  // At -1000, exp underflows to 0, yet the result is exactly -1000 because of the max shift.
  EXPECT_EQ(pdfavg_(rowvec{-1000, -1000}, w), -1000);
  EXPECT_TRUE(approx_equal(w, rowvec{1, 1}, "absdiff", 0));
  // Worked: log((1 + 3) / 2) = log 2, with weights exp(0 - log 3) = 1/3 and 1.
  EXPECT_NEAR(pdfavg_(rowvec{0, std::log(3.0)}, w), std::log(2.0), 1e-15);
  EXPECT_TRUE(approx_equal(w, rowvec{1.0 / 3, 1}, "absdiff", 1e-15));
  w = rowvec(10, fill::ones);  // overwritten whole
  // Indices near 800 would overflow exp without the shift.
  pdfavg_(rowvec{800, 801, 799}, w);
  EXPECT_EQ(w.n_elem, 3u);
  // An empty row throws.
  EXPECT_THROW(pdfavg_(rowvec(), w), std::logic_error);
}

TEST(SupportOrdinates, MargnseEqualsAnIndependentComputation) {
  Rcpp::RNGScope scope;
  // two autocorrelated rows of scaled densities, as the samplers stack them
  reval("set.seed(2); G <- 200; e <- as.numeric(arima.sim(list(ar = 0.6), G));"
        "lx1 <- -3 + 0.4 * e; lx2 <- -50 + 0.3 * rnorm(G) + 0.2 * e;"
        "W <- rbind(exp(lx1 - max(lx1)), exp(lx2 - max(lx2)));"
        "nse <- function(W, L) { G <- ncol(W); wb <- rowMeans(W); a <- 1 / wb;"
        "  v <- 0; for (r in 1:nrow(W)) for (s in 1:nrow(W)) {"
        "    x <- W[r, ] - wb[r]; z <- W[s, ] - wb[s]; g <- sum(x * z) / G;"
        "    for (j in seq_len(L)) g <- g + (1 - j / (L + 1)) *"
        "      (sum(x[(j + 1):G] * z[1:(G - j)]) + sum(z[(j + 1):G] * x[1:(G - j)])) / G;"
        "    v <- v + a[r] * a[s] * g / G }; sqrt(v) }");
  mat W = rmat("W");
  rowvec w;
  // The weights equal W's first row because both are scaled by the row's maximum.
  double l1 = pdfavg_(rvec("lx1").t(), w);
  EXPECT_NEAR(l1, rnum("log(mean(exp(lx1)))"), 1e-12);
  EXPECT_TRUE(approx_equal(w, W.row(0), "reldiff", 1e-14));
  for (int L : {20, 3, 0}) {
    rset("L", L);
    EXPECT_NEAR(margnse_(W, L), rnum("nse(W, L)"), 1e-12) << "L = " << L;
  }
  // L = 0: the independent-draws standard error of one row
  double sdG = rnum("sqrt(mean((W[1, ] - mean(W[1, ]))^2))");
  // With L = 0 this is the standard deviation (divisor G) over the mean times sqrt(G).
  EXPECT_NEAR(margnse_(mat(W.row(0)), 0), sdG / (mean(W.row(0)) * std::sqrt(200.0)), 1e-14);
  // invariant to the order of the rows and to positive rescaling of a row
  mat Ws = flipud(W);
  Ws.row(1) *= 7.5;
  EXPECT_NEAR(margnse_(Ws, 20), margnse_(W, 20), 1e-13);
  // constant rows carry no Monte Carlo error
  EXPECT_EQ(margnse_(mat(2, 30, fill::ones), 20), 0.0);
  // a lag count the draws cannot carry
  try {
    // At lag 20 with 20 draws the lagged pieces are empty, and Armadillo's submat bounds error
    // propagates.
    margnse_(mat(2, 20, fill::ones), 20);
    ADD_FAILURE() << "no error";
  } catch (std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("Mat::submat(): indices out of bounds or incorrectly used"),
              std::string::npos);
  }
}

TEST(SupportOrdinates, VariantsAndAutocorrelations) {
  Rcpp::RNGScope scope;
  reval("set.seed(5); W <- matrix(runif(3 * 60), 3)");
  mat W = rmat("W");
  vec wbar;
  // gibbsnw_ returns the long-run covariance of the rows and writes their means. margnse_ equals
  // sqrt(a' V a) with a = 1/wbar.
  mat V = gibbsnw_(W, 20, wbar);
  EXPECT_TRUE(approx_equal(wbar, vec(mean(W, 1)), "reldiff", 1e-14));
  vec a = 1 / wbar;
  EXPECT_NEAR(std::sqrt(as_scalar(a.t() * V * a)), margnse_(W, 20), 1e-14);
  gibbsnw_(mat(W.row(0)), 5, wbar);
  EXPECT_EQ(wbar.n_elem, 1u);
  // Signs of +1 on every row reproduce margnse_. Two identical rows with signs +1 and -1 cancel to
  // 0.
  EXPECT_NEAR(margmhnse_(W, ivec{1, 1, 1}, 20), margnse_(W, 20), 1e-14);
  mat W2 = join_cols(W.row(0), W.row(0));
  EXPECT_NEAR(margmhnse_(W2, ivec{1, -1}, 20), 0.0, 1e-14);
  // 2 signs against 3 rows.
  EXPECT_THROW(margmhnse_(W, ivec{1, 1}, 20), std::logic_error);

  // lag correlations: each piece centred at its own mean
  vec x = W.row(0).t();
  // Lags 1 to 4; each lag is Pearson's correlation of the two overlapping pieces.
  vec r = autocor_(x, 4);
  rset("x", x);
  for (int j = 1; j <= 4; ++j) {
    rset("j", j);
    EXPECT_NEAR(r(j - 1), rnum("x <- drop(x); cor(x[(j + 1):60], x[1:(60 - j)])"), 1e-13);
  }
  // Lags by rows; column j holds the autocorrelations of row j of W.
  mat C = gibbscor_(W, 4);
  EXPECT_EQ(C.n_rows, 4u);
  EXPECT_EQ(C.n_cols, 3u);
  EXPECT_TRUE(approx_equal(vec(C.col(0)), r, "absdiff", 0));
  // Lag 5 needs more than 5 draws.
  EXPECT_THROW(autocor_(vec(5, fill::randu), 5), std::logic_error);
}
