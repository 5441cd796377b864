// What every chain shares, whatever its role: the progress block and the
// checks of arguments that would otherwise run a chain on nonsense.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
// The package builds without Rcpp's own unwind protection of its R calls
// (their R errors become C++ exceptions); the interrupt check wants R's jump
// itself carried through the C++ frames, which this header gives on its own.
#include <Rcpp/unwindProtect.h>
#include <chrono>
#include <climits>
#include <cmath>
#include <iostream>

using namespace arma;

bool printnow_(int g, double printevery) {
  const double t = (g + 1.0) / printevery;
  // std::round takes halves away from zero; NaN (printevery 0) never compares equal
  return t - std::round(t) == 0.0;
}

// The lines go straight to the process's standard output, one flush per
// line, so that a long chain shows its progress as it goes.
void printg_(int g) { std::cout << "this is g" << g + 1 << std::endl; }

void printitem_(const std::string& name, const vec& x) {
  std::cout << "this is " << name << std::endl;
  // the library's print ends the row with a newline; endl leaves an empty line
  std::cout << x.t() << std::endl;
}

void printitem_(const std::string& name, double x) {
  std::cout << "this is " << name << std::endl;
  std::cout << x << std::endl;
}

void printend_() { std::cout << "****************" << std::endl; }

void printblock_(int g, double printevery, const std::string& bname,
                 const vec& beta) {
  if (!printnow_(g, printevery)) return;
  printg_(g);
  printitem_(bname, beta);
  printend_();
}

void printblock_(int g, double printevery, const std::string& bname,
                 const vec& beta, const std::string& name, double x) {
  if (!printnow_(g, printevery)) return;
  printg_(g);
  printitem_(bname, beta);
  printitem_(name, x);
  printend_();
}

namespace {
SEXP pollinterrupt(void*) {
  // R may run R code while it looks for events (handlers of the interrupt,
  // options(interrupt = ) and options(error = )), and that code may draw from
  // R's generator: it is handed the chain's state, and the chain goes on
  // from the state it leaves, so the stream is never used twice
  PutRNGstate();
  R_CheckUserInterrupt();
  GetRNGstate();
  return R_NilValue;
}
}  // namespace

void checkinterrupt_() {
  using clock = std::chrono::steady_clock;
  // often enough that a user's interrupt ends a call at once, seldom enough
  // to cost nothing beside an iteration
  static clock::time_point next;
  const clock::time_point now = clock::now();
  if (now < next) return;
  next = now + std::chrono::milliseconds(50);
  // R signals an interrupt (its handlers run once, here) or raises an error
  // such as a time limit, and then jumps to whoever handles it. The unwind
  // protection stops that jump at this frame and turns it into an exception
  // that unwinds the routine's C++ frames, the generator scope writing the
  // state back; the entry layer then resumes the same jump, so the caller
  // gets exactly the condition R raised.
  Rcpp::unwindProtect(pollinterrupt, nullptr);
}

void checkcounts_(int n0, int m) {
  // a negative n0 would leave stored columns of zeros that pass for draws; a
  // negative m would ask for about 2^32 columns
  // an NA count arrives as the most negative int
  if (n0 == NA_INTEGER) Rcpp::stop("n0 must not be NA");
  if (m == NA_INTEGER) Rcpp::stop("m must not be NA");
  if (n0 < 0) Rcpp::stop("n0 must not be negative (got %d)", n0);
  if (m < 0) Rcpp::stop("m must not be negative (got %d)", m);
  if (static_cast<long long>(n0) + m > INT_MAX)
    Rcpp::stop("n0 + m must not exceed %d iterations", INT_MAX);
}

void checkretained_(int m, bool nse, double share) {
  // fewer draws would run the whole chain and only then fail inside the
  // autocovariances, after what may be minutes of work
  const int lags = 20;
  if (m == NA_INTEGER) Rcpp::stop("m must not be NA");
  if (!nse) {
    if (m < 1) Rcpp::stop("m must be at least 1 (got %d)", m);
    return;
  }
  int least = lags + 1;
  while (std::lround(share * least) < lags + 1) ++least;
  if (m >= least && std::lround(share * m) >= lags + 1) return;
  if (share == 1.0)
    Rcpp::stop("m must be at least %d: the numerical standard error takes "
               "autocovariances at %d lags (got %d)",
               least, lags, m);
  Rcpp::stop("m must be at least %d: the ordinate runs of round(%g m) "
             "iterations need %d draws for the numerical standard error at %d "
             "lags (got %d)",
             least, share, lags + 1, lags, m);
}

void checkfinite_(const mat& A, const std::string& name) {
  // a missing value would run the chain on NaN until some factorisation
  // happens to notice, or not at all
  if (!A.is_finite())
    Rcpp::stop("%s must not contain missing, NaN or infinite values", name);
}

void checkvarprior_(double mean, double sd) {
  // the inverse-gamma prior needs a positive finite mean and a positive finite
  // spread; otherwise the chain can draw negative variances and the marginal
  // likelihood becomes NaN or infinite
  if (!(mean > 0.0) || !std::isfinite(mean))
    Rcpp::stop("s2mean must be positive and finite (got %s)", fmtnum_(mean).c_str());
  if (!(sd > 0.0) || !std::isfinite(sd))
    Rcpp::stop("s2sd must be positive and finite (got %s)", fmtnum_(sd).c_str());
}

void checkbinary_(const vec& y) {
  // any other value makes the truncation bounds of the latent draw
  // meaningless and the chain NaN
  if (any((y != 0.0) % (y != 1.0)))
    Rcpp::stop("y must hold only the outcomes 0 and 1");
}

void checkcountdata_(const vec& y, const std::string& name) {
  checkfinite_(y, name);
  // a negative count has no probability, and the log-likelihood and the
  // start log(y + 0.5) of the mode search would turn it into NaN far from
  // the argument that caused it
  const uvec neg = find(y < 0.0, 1);
  if (!neg.is_empty())
    Rcpp::stop("%s must hold counts: non-negative numbers (got %s at position %d)",
               name, fmtnum_(y(neg(0))).c_str(), static_cast<int>(neg(0)) + 1);
}

void checkdf_(const vec& nu, const std::string& name) {
  // the mixing draws need positive degrees of freedom; otherwise the chain
  // runs on NaN and the ordinates come out NaN as if all were well
  if (!nu.is_finite() || !all(nu > 0.0))
    Rcpp::stop("%s must be positive and finite", name);
}

void checkpd_(const mat& A, const std::string& name, const std::string& what) {
  // an indefinite prior gives no distribution at all, yet the chain would run
  // and report a marginal likelihood as if it did
  bool ok = A.n_rows == A.n_cols && A.n_rows > 0 && A.is_finite();
  if (ok) {
    const double tol = 1e-8 * std::max(1.0, abs(A).max());
    ok = approx_equal(A, A.t(), "absdiff", tol);
  }
  mat R;
  if (ok) ok = chol(R, symmatu(A));
  if (!ok)
    Rcpp::stop("%s must be a symmetric positive definite %s", name, what);
}

void checkcount_(int n, const std::string& name, int lo, int hi) {
  if (n == NA_INTEGER) Rcpp::stop("%s must not be NA", name);
  if (n < lo) Rcpp::stop("%s must be at least %d (got %d)", name, lo, n);
  if (n > hi) Rcpp::stop("%s must not exceed %d (got %d)", name, hi, n);
}

void checkshape_(const mat& A, uword rows, uword cols, const std::string& name,
                 const std::string& what) {
  if (A.n_rows != rows || A.n_cols != cols)
    Rcpp::stop("%s must be %d x %d (%s), not %d x %d", name, int(rows), int(cols),
               what, int(A.n_rows), int(A.n_cols));
}

void checklength_(const mat& v, uword n, const std::string& name,
                  const std::string& what) {
  if (v.n_elem != n)
    Rcpp::stop("%s must have %d element%s (%s), not %d", name, int(n),
               n == 1 ? "" : "s", what, int(v.n_elem));
}

void checkcolumns_(const mat& X, const std::string& name) {
  if (X.n_cols == 0) Rcpp::stop("%s must have at least one column", name);
}

void checknormalprior_(const vec& b0, const mat& B0, uword k,
                       const std::string& b0name, const std::string& B0name,
                       const std::string& design) {
  checklength_(b0, k, b0name, "one per column of " + design);
  checkshape_(B0, k, k, B0name, "one row and column per column of " + design);
}

void checktvar_(double nu) {
  // a sampler would report negative or infinite error variances as draws
  if (!(nu > 2.0) || !std::isfinite(nu))
    Rcpp::stop("nu must be finite and greater than 2, where the error "
               "variance of Student-t errors exists (got %s)", fmtnum_(nu).c_str());
}
