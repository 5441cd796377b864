/*
 * Tests the t-prior routines against R: taugen_ draws must equal R's gamma draws divided by the
 * full conditional rate, mismatched argument lengths must surface the library's size errors, and
 * pdftprior_ must equal a sum of log Student-t densities.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include "zuk/regression/regression.h"

using namespace arma;

namespace {

// Returns the message of any std::exception that f throws, or an empty string if it returns
// normally.
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(TpriorTaugen, DrawsAreRsGammaDrawsOverTheFullConditionalRate) {
  Rcpp::RNGScope scope;
  const vec beta = {0.5, -1.0, 2.0}, b0 = {0.0, 0.5, 1.0};
  const vec r = {2.0, 0.5, 1.5}, nub = {3.0, 5.0, 1e6};
  Rcpp::Function("set.seed")(1);
  const vec tau = taugen_(beta, 3, b0, r, nub);
  // Reseeding lets R redraw the same gammas with shapes (nub+1)/2, which are then divided by the
  // rate (r*e^2 + nub)/2.
  Rcpp::Function("set.seed")(1);
  const vec shape = (nub + 1.0) / 2.0;
  Rcpp::NumericVector g = Rcpp::Function("rgamma")(3, Rcpp::NumericVector(shape.begin(), shape.end()));
  const vec e = beta - b0;
  const vec rate = (e % e % r + nub) / 2.0;
  ASSERT_EQ(tau.n_elem, 3u);
  // The tolerance is relative to each expected draw.
  for (uword j = 0; j < 3; ++j) EXPECT_NEAR(tau(j), g[j] / rate(j), 1e-14 * g[j] / rate(j));
  // one gamma per coefficient and nothing else: the next draw is R's next
  const double next = Rcpp::as<double>(Rcpp::Function("runif")(1));
  Rcpp::Function("set.seed")(1);
  Rcpp::Function("rgamma")(3, Rcpp::NumericVector(shape.begin(), shape.end()));
  EXPECT_EQ(next, Rcpp::as<double>(Rcpp::Function("runif")(1)));
}

TEST(TpriorTaugen, MismatchedLengthsRaiseTheLibrarysSizeErrors) {
  Rcpp::RNGScope scope;
  const vec v3(3, fill::ones), v2(2, fill::ones);
  // Each mismatched argument fails in a different operation, recognised by a substring of its
  // message.
  EXPECT_NE(thrown([&] { taugen_(v3, 3, v2, v3, v3); }).find("subtraction"), std::string::npos);
  EXPECT_NE(thrown([&] { taugen_(v3, 3, v3, v2, v3); }).find("element-wise multiplication"),
            std::string::npos);
  EXPECT_NE(thrown([&] { taugen_(v3, 3, v3, v3, v2); }).find("addition"), std::string::npos);
}

TEST(TpriorOrdinate, SumsStudentTDensitiesWithSquaredScalesOneOverR) {
  const vec beta = {0.3, -2.0}, b0 = {0.0, 1.0}, r = {4.0, 0.25}, nub = {3.0, 7.0};
  Rcpp::Function dt("dt");
  double want = 0.0;
  for (uword j = 0; j < 2; ++j) {
    // The scale is sqrt(1/r), so each log density is dt at the standardized value minus log s.
    const double s = std::sqrt(1.0 / r(j));
    want += Rcpp::as<double>(dt((beta(j) - b0(j)) / s, nub(j), Rcpp::Named("log") = true)) -
            std::log(s);
  }
  EXPECT_NEAR(pdftprior_(beta, b0, r, nub), want, 1e-12);
}
