// Newton-Raphson mode of the Poisson regression posterior, the centre and
// scale of the tailored proposal of the Poisson sampler.
#include "zuk/common.h"
#include "zuk/regression/regression.h"
#include "zuk/routines.h"
#include <algorithm>
#include <cmath>

using namespace arma;

namespace {

// While the fitted means overshoot, a pass lowers the linear predictor by
// about one unit, and exp overflows beyond 709, so a converging run needs at
// most several hundred passes (a few dozen in practice). The bound only ends
// runs that cycle or sit at the floating-point floor of the criterion.
const int maxpass = 10000;

}  // namespace

teskreg betanewtpoiss_(const vec& y, const mat& X, const vec& offset,
                       const vec& b0, const mat& B0inv) {
  // Written as inverse times vector, the library solves the system and reports
  // an exactly singular one as an error instead of approximating it.
  vec b = inv(X.t() * X) * (X.t() * log(y + 0.5));
  vec g;
  mat H;
  double crit = datum::nan;
  int pass = 0;
  do {
    if (pass++ == maxpass)
      Rcpp::stop("the Newton search for the Poisson posterior mode did not "
                 "converge in %d passes (gradient L1 norm %g)", maxpass, crit);
    vec f = exp(X * b + offset);
    g = X.t() * (y - f) - B0inv * (b - b0);
    H = -B0inv - X.t() * (X.each_col() % f);
    // a missing value, an overflowing exp or a diverging step would otherwise
    // end the search with NaN results that look like a mode
    if (!b.is_finite() || !g.is_finite() || !H.is_finite())
      Rcpp::stop("the Newton search for the Poisson posterior mode produced a "
                 "non-finite value (pass %d)", pass);
    b = b - inv(H) * g;
    crit = accu(abs(g));
  } while (crit > 1e-4);
  if (!b.is_finite())
    Rcpp::stop("the Newton search for the Poisson posterior mode produced a "
               "non-finite value (pass %d)", pass);
  teskreg out;
  out.V = -inv(H);
  out.Vinv = -H;
  out.grad = std::move(g);
  out.mu = std::move(b);
  return out;
}

Rcpp::List betanewtpoiss(vec y, mat X, vec offset, vec b0, mat B0inv) {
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
