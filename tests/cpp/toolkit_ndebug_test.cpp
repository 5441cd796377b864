// Built as if the compiler flags lacked NDEBUG: a wrong-typed argument must
// still raise an exception (an R error), not end the process in an assertion.
#undef NDEBUG
#include <gtest/gtest.h>
#include "zuk/common.h"
#include "support_r.h"

TEST(ToolkitNdebug, WrongTypeThrowsWithoutNdebugInTheFlags) {
  SEXP s = reval("\"a\"");
  EXPECT_THROW(Rcpp::as<double>(s), Rcpp::not_compatible);
  EXPECT_THROW(Rcpp::as<arma::mat>(reval("matrix(letters[1:4], 2)")), Rcpp::not_compatible);
}
