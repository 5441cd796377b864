#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"
#include "zuk/toolkit/toolkit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Below this many observations a thread costs more to start than it saves.
const arma::uword grain = 256;

int parsecount(const char* s, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  if (end == s || *end != '\0' || errno != 0 || v < 1 || v > 1024)
    Rcpp::stop("%s must be a whole number from 1 to 1024 (got \"%s\")", what, s);
  return static_cast<int>(v);
}

int fromoption(SEXP v) {
  const char* what = "option zuk.threads";
  if (Rf_length(v) != 1 || !(Rf_isInteger(v) || Rf_isReal(v)))
    Rcpp::stop("%s must be one whole number from 1 to 1024", what);
  const double d = Rf_asReal(v);
  if (!(d >= 1.0 && d <= 1024.0) || d != std::floor(d))
    Rcpp::stop("%s must be one whole number from 1 to 1024 (got %s)", what, fmtnum_(d).c_str());
  return static_cast<int>(d);
}

int setting() {
  SEXP v = Rf_GetOption1(Rf_install("zuk.threads"));
  if (v != R_NilValue) return fromoption(v);
  if (const char* e = std::getenv("ZUK_NUM_THREADS"); e && *e)
    return parsecount(e, "ZUK_NUM_THREADS");
#ifdef _OPENMP
  // half the processors leaves room for other work on the machine (and for
  // hyper-threads, which add little to these passes); OMP_NUM_THREADS and
  // OMP_THREAD_LIMIT still cap it as users of OpenMP expect
  int t = std::max(1, omp_get_num_procs() / 2);
  t = std::min({t, omp_get_max_threads(), omp_get_thread_limit()});
  // R CMD check asks packages to stay within 2 cores
  if (const char* c = std::getenv("_R_CHECK_LIMIT_CORES_");
      c && *c && std::string(c) != "false" && std::string(c) != "FALSE")
    t = std::min(t, 2);
  return std::max(t, 1);
#else
  return 1;
#endif
}

}  // namespace

int nthreads_(arma::uword n) {
  const int t = setting();
#ifdef _OPENMP
  const arma::uword most = std::max<arma::uword>(1, n / grain);
  return static_cast<int>(std::min<arma::uword>(t, most));
#else
  (void)n;
  return 1;
#endif
}
