// Posterior summary tables through coda and stats.
#include <gtest/gtest.h>
#include "zuk/support/support.h"
#include "support_r.h"

using namespace arma;

TEST(SupportSummary, TableEqualsRStatistics) {
  Rcpp::RNGScope scope;
  // M holds parameters in rows and draws in columns. ref has one row per parameter: mean, sd,
  // median, 2.5% and 97.5% quantiles, and draws over coda's effective size.
  reval("set.seed(3); M <- rbind(as.numeric(arima.sim(list(ar = 0.5), 300)), rgamma(300, 2), rnorm(300));"
        "T <- t(M); ref <- cbind(colMeans(T), apply(T, 2, sd),"
        "  t(apply(T, 2, quantile, probs = c(0.5, 0.025, 0.975))), 300 / coda::effectiveSize(T))");
  mat M = rmat("M");
  mat S = summary_(M);
  EXPECT_TRUE(approx_equal(S, rmat("unname(ref)"), "reldiff", 1e-12));
  // ineff_ takes draws in rows and must reproduce column 5 exactly.
  EXPECT_TRUE(approx_equal(ineff_(M.t()), vec(S.col(5)), "absdiff", 0));
  // summaryout_ takes draws in rows and returns the first five statistics as rows, one column per
  // parameter.
  EXPECT_TRUE(approx_equal(summaryout_(M.t()), mat(S.cols(0, 4).t()), "absdiff", 0));

  mat small = {{1, 2, 3, 4}, {2, 2, 2, 2}};
  mat F = summaryout_(small.t());
  // R's default quantiles for 1..4: 1 + 0.025 * 3 = 1.075 and 1 + 0.975 * 3 = 3.925. The sd is
  // sqrt(5/3) with divisor n - 1, and the constant row has sd 0.
  mat expect = {{2.5, std::sqrt(5.0 / 3), 2.5, 1.075, 3.925}, {2, 0, 2, 2, 2}};
  EXPECT_TRUE(approx_equal(F, mat(expect.t()), "absdiff", 1e-12));
}

TEST(SupportSummary, NamedMatricesAndMcmc) {
  Rcpp::RNGScope scope;
  mat S(3, 6, fill::randu);
  // Six named columns, no row names, values unchanged.
  Rcpp::NumericMatrix R = nummatwithcolnames_(S);
  rset("R", R);
  EXPECT_TRUE(Rcpp::as<bool>(reval("is.null(rownames(R)) && identical(colnames(R),"
                                   "c('postmean', 'postsd', 'postmedian', 'lower', 'upper', 'ineff'))")));
  EXPECT_TRUE(approx_equal(Rcpp::as<mat>(R), S, "absdiff", 0));
  rset("R", nummatwithcolnames0_(mat(3, 2, fill::ones)));
  EXPECT_TRUE(Rcpp::as<bool>(reval("identical(dimnames(R), list(NULL, c('priormean', 'priorsd')))")));
  rset("R", nummatwithcolnames_(mat(2, 2), Rcpp::CharacterVector::create("u", "v")));
  EXPECT_TRUE(Rcpp::as<bool>(reval("identical(colnames(R), c('u', 'v'))")));
  // The output form names both the five statistic rows and six columns.
  rset("R", nummatwithcolnamesout_(mat(5, 6, fill::zeros)));
  EXPECT_TRUE(Rcpp::as<bool>(reval("identical(dimnames(R), list(c('mean', 'sd', 'median', 'q.025', 'q.975'),"
                                   "c('atetrue', 'atebayes', 'coverbayes', 'marg', 'ateIK', 'coverIK')))")));
  // Wrong column counts for each naming form throw.
  EXPECT_ANY_THROW(nummatwithcolnames_(mat(3, 5)));
  EXPECT_ANY_THROW(nummatwithcolnames0_(mat(3, 3)));
  EXPECT_ANY_THROW(nummatwithcolnamesout_(mat(4, 6)));

  mat M(2, 7, fill::randu);
  // mcmc_ turns 2 x 7 draws into a coda mcmc with start 1, end 7 and thin 1, holding the draws as
  // rows.
  rset("m", mcmc_(M));
  rset("M", M);
  EXPECT_TRUE(Rcpp::as<bool>(reval("coda::is.mcmc(m) && identical(coda::mcpar(m), c(1, 7, 1)) &&"
                                   "isTRUE(all.equal(unclass(m)[, ], t(M), check.attributes = FALSE))")));
}

TEST(SupportSummary, MissingCodaIsAnRError) {
  Rcpp::RNGScope scope;
  // With coda detached, the call fails with the environment-conversion error checked below.
  reval("detach('package:coda')");
  try {
    ineff_(mat(10, 2, fill::randu));
    ADD_FAILURE() << "no error";
  } catch (std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot convert object to an environment: [type=character; target=ENVSXP].");
  }
  EXPECT_ANY_THROW(mcmc_(mat(2, 10, fill::randu)));
  // coda is reattached for the tests that follow.
  reval("library(coda)");
}
