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

// While the fitted means overshoot, a pass lowers the linear predictor by
// about one unit, and exp overflows beyond 709, so a converging run needs at
// most several hundred passes (a few dozen in practice). The bound only ends
// runs that cycle or sit at the floating-point floor of the criterion.
const int maxpass = 10000;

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

// Newton passes from b until the L1 norm of the gradient is at most 1e-4.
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
             const mat& B0inv) {
    do {
      if (pass++ == maxpass) return ending::exhausted;
      vec f = exp(X * b + offset);
      g = X.t() * (y - f) - B0inv * (b - b0);
      H = -B0inv - X.t() * (X.each_col() % f);
      // a missing value, an overflowing exp or a diverging step would
      // otherwise end the search with NaN results that look like a mode
      if (!b.is_finite() || !g.is_finite() || !H.is_finite()) return ending::nonfinite;
      try {
        b = b - inv(H) * g;
      } catch (const std::runtime_error&) {
        err = std::current_exception();
        return ending::singular;
      }
      crit = accu(abs(g));
    } while (crit > 1e-4);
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
                       const vec& b0, const mat& B0inv) {
  newton s;
  const bool ls = lsstart(s.b, y, X);
  if (!ls) s.b = priorstart(y, X, offset, b0, B0inv);
  ending e = s.run(y, X, offset, b0, B0inv);
  // Where X'X is singular or nearly so to working precision, whatever the
  // rank of X, the least-squares solve can give a start so far out along
  // the directions the data barely see that exp overflows, or a Hessian the
  // prior cannot lift above rounding. A search from it that breaks down
  // starts again from the prior; one that ends well stays as it was.
  if (e != ending::converged && ls) {
    s = newton();
    s.b = priorstart(y, X, offset, b0, B0inv);
    e = s.run(y, X, offset, b0, B0inv);
  }
  if (e == ending::singular) std::rethrow_exception(s.err);
  if (e == ending::exhausted)
    Rcpp::stop("the Newton search for the Poisson posterior mode did not "
               "converge in %d passes (gradient L1 norm %s)", maxpass,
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
