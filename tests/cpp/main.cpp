// Starts an embedded R for the C++ tests: R's generator, its mathematics
// library and its evaluator are those the package uses inside R.
#include <Rembedded.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include "zuk/common.h"

namespace {

// Plain R API only: no Rcpp object may exist before Rcpp's namespace is
// loaded, since Rcpp fetches its registered functions from there.
bool attach(const char* pkg) {
  SEXP call = PROTECT(Rf_lang2(Rf_install("library"), Rf_install(pkg)));
  int err = 0;
  R_tryEval(call, R_GlobalEnv, &err);
  UNPROTECT(1);
  if (err) std::fprintf(stderr, "cannot attach R package %s\n", pkg);
  return !err;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("R_HOME")) setenv("R_HOME", ZUK_R_HOME, 1);
  char a0[] = "R", a1[] = "--vanilla", a2[] = "--silent", a3[] = "--no-echo";
  char* rargv[] = {a0, a1, a2, a3};
  Rf_initEmbeddedR(4, rargv);
  if (!attach("Rcpp") || !attach("stats") || !attach("coda")) return 2;
  int rc = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  return rc;
}
