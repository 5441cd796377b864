// Newton-Raphson mode of the Poisson regression posterior, the centre and
// scale of the tailored proposal of the Poisson sampler.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

using namespace arma;

namespace {

// The least-squares fit of log(y + 0.5) on X, the usual start of the search;
// false where the library finds X'X singular.
bool lsstart(vec& b, const vec& y, const mat& X) {
  try {
    // Written as inverse times vector, the library solves the system and
    // reports an exactly singular one as an error instead of approximating it.
    b = inv(X.t() * X) * (X.t() * log(y + 0.5));
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The start for an X short of full column rank (collinear columns, fewer rows
// than columns, no rows), or nearly so: the posterior leaves the directions X
// cannot see, or barely sees, to the prior, so the start does too, as the
// same fit regularised by the prior precision. The offset leaves the
// response as the search takes it out of the linear predictor.
vec priorstart(const vec& y, const mat& X, const vec& offset, const vec& b0,
               const mat& B0inv) {
  vec b;
  if (!solve(b, X.t() * X + B0inv, X.t() * (log(y + 0.5) - offset) + B0inv * b0,
             solve_opts::no_approx))
    Rcpp::stop("X has collinear columns or fewer rows than columns, and the "
               "prior precision is numerically zero along a direction X cannot "
               "see: the Poisson posterior has no unique mode");
  return b;
}

enum class ending { converged, nonfinite, singular, exhausted };

// Newton passes from b until the L1 norm of the gradient is at most 1e-4 or
// the search stands at the floating-point floor, at most passes of them.
// They leave b at the last iterate, g and H at the gradient and Hessian of
// the pass before it, pass and crit where the search ended, and in err the
// library's error where it could not solve for a step.
struct newton {
  vec b, g;
  mat H;
  int pass = 0;
  double crit = datum::nan;
  std::exception_ptr err;

  ending run(const vec& y, const mat& X, const vec& offset, const vec& b0,
             const mat& B0inv, int passes) {
    const mat absB0inv = abs(B0inv);
    vec eta, f, d;
    // X's columns times f, in place: the library's each_col() product takes
    // twenty times as long (0.13 s at n = 2e6, k = 3)
    mat Xf(X.n_rows, X.n_cols);
    double lastdec = datum::inf;
    for (;;) {
      // a pass at n = 2e6, k = 2 takes some 30 ms
      checkinterrupt_();
      if (pass++ == passes) return ending::exhausted;
      const vec r = b - b0;
      eta = X * b + offset;
      f = exp(eta);
      g = X.t() * (y - f) - B0inv * r;
      for (uword j = 0; j < X.n_cols; ++j) Xf.col(j) = X.col(j) % f;
      H = -B0inv - X.t() * Xf;
      // a missing value, an overflowing exp or a diverging step would
      // otherwise end the search with NaN results that look like a mode
      if (!b.is_finite() || !g.is_finite() || !H.is_finite()) return ending::nonfinite;
      try {
        d = inv(H) * g;
      } catch (const std::runtime_error&) {
        err = std::current_exception();
        return ending::singular;
      }
      b -= d;
      crit = accu(abs(g));
      // NaN stops too
      if (!(crit > 1e-4)) break;
      // At large counts the absolute test can lie below the gradient's
      // rounding: near the mode one ulp of b moves X'(y - f) by more than
      // 1e-4 (some 7e-4 at counts of 1e7 and n = 2e4). The search then
      // stands at the floating-point floor, known by its Newton decrement
      // g'(-H)^-1 g, the gain the step promises: it is below the rounding of
      // the log posterior and no longer falls. Short of the floor it falls
      // every pass, quadratically near the mode; far from it, where the
      // quadratic model fails, it exceeds that rounding unless the
      // observations the model fails on have means below it. A search that
      // meets the absolute test on its way to the floor stops where it
      // always did. (abs: rounding can leave a nearly singular H slightly
      // indefinite.)
      // The rounding scale is a pass over the data of its own, formed only
      // once the decrement has stopped falling.
      const double dec = std::abs(dot(g, d));
      if (dec >= lastdec) {
        const double lpscale = dot(y, abs(eta)) + accu(f) +
                               0.5 * dot(abs(r), absB0inv * abs(r));
        if (dec <= datum::eps * lpscale) break;
      }
      lastdec = dec;
    }
    return b.is_finite() ? ending::converged : ending::nonfinite;
  }
};

}  // namespace

void checkpoissvalues_(const vec& y, const mat& X, const vec& offset,
                       const vec& b0) {
  if (y.n_elem != X.n_rows || offset.n_elem != X.n_rows)
    Rcpp::stop("y (%d), offset (%d) and the rows of X (%d) must agree in length",
               (int)y.n_elem, (int)offset.n_elem, (int)X.n_rows);
  checkcountdata_(y, "y");
  checkfinite_(X, "X");
  checkfinite_(offset, "offset");
  checkfinite_(b0, "b0");
}

teskreg betanewtpoiss_(const vec& y, const mat& X, const vec& offset,
                       const vec& b0, const mat& B0inv, int passes) {
  newton s;
  const bool ls = lsstart(s.b, y, X);
  if (!ls) s.b = priorstart(y, X, offset, b0, B0inv);
  ending e = s.run(y, X, offset, b0, B0inv, passes);
  // Where X'X is singular or nearly so to working precision, whatever the
  // rank of X, the least-squares solve can give a start so far out along
  // the directions the data barely see that exp overflows, or a Hessian the
  // prior cannot lift above rounding. A search from it that breaks down
  // starts again from the prior; one that ends well stays as it was, and
  // one that runs out of passes would only run out again.
  if ((e == ending::nonfinite || e == ending::singular) && ls) {
    s = newton();
    s.b = priorstart(y, X, offset, b0, B0inv);
    e = s.run(y, X, offset, b0, B0inv, passes);
  }
  if (e == ending::singular) std::rethrow_exception(s.err);
  if (e == ending::exhausted)
    Rcpp::stop("the Newton search for the Poisson posterior mode did not "
               "converge in %d passes (gradient L1 norm %s)", passes,
               fmtnum_(s.crit).c_str());
  if (e == ending::nonfinite)
    Rcpp::stop("the Newton search for the Poisson posterior mode produced a "
               "non-finite value (pass %d)", s.pass);
  teskreg out;
  out.V = -inv(s.H);
  out.Vinv = -s.H;
  out.grad = std::move(s.g);
  out.mu = std::move(s.b);
  return out;
}

Rcpp::List betanewtpoiss(vec y, mat X, vec offset, vec b0, mat B0inv) {
  checkpoissvalues_(y, X, offset, b0);
  // A zero precision is a flat prior and gives the mode of the likelihood
  // alone; a negative eigenvalue leaves the log posterior without a maximum,
  // and the search would report a saddle point as the mode.
  vec ev;
  const bool ok = !B0inv.is_empty() && B0inv.is_square() &&
                  B0inv.is_finite() &&
                  approx_equal(B0inv, B0inv.t(), "absdiff",
                               1e-8 * std::max(1.0, abs(B0inv).max())) &&
                  eig_sym(ev, symmatu(B0inv)) &&
                  (ev.is_empty() || ev.min() >= -1e-10 * std::max(1.0, ev.max()));
  if (!ok)
    Rcpp::stop("B0inv must be a symmetric positive semi-definite prior precision");
  teskreg r = betanewtpoiss_(y, X, offset, b0, B0inv);
  Rcpp::List out;
  out["mu"] = r.mu;
  out["grad"] = r.grad;
  out["V"] = r.V;
  out["Vinv"] = r.Vinv;
  return out;
}
