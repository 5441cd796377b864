// Data augmentation for non-Gaussian regressions: latent utilities of binary
// models, Student-t scale-mixture weights and grid draws of degrees of
// freedom.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

#include <algorithm>
#include <climits>
#include <limits>

using namespace arma;

// Beyond this standardised distance of the truncation point from the mean, a
// probit utility is formed as its distance from 0 (zprobitrel). The draw
// exceeds the truncation point by about 1/a, and mu + x/s keeps only the part
// of that excess above the rounding of a: at a = 1e4 the worst draws are off by
// 1e-4 of their size, at 1e6 by a quarter, and from about 1e7 on they fall on
// 0, on the wrong side or, once the slope of the log tail underflows, at
// infinity. Below it the draws are those of the log-scale inversion.
static const double zfarmin = 1e4;

// Excess e >= 0 of a standard normal over a given that it exceeds a, at the
// conditional log survival -E: log P(X > a + e) - log P(X > a) = -E. That log
// is -(h e + h' e^2/2) - O(h'' e^3), with h = phi/(1 - Phi) the hazard at a and
// h' = h (h - a); far out h'' is O(1/a^3), so the quadratic's root is the
// inversion to rounding. Where it stands in for a draw that rounding put on
// the wrong side (zsided), E and e are tiny and the root is as good.
static double zexcess(double a, double E) {
  double h, g;  // the hazard and its excess over a
  if (a >= 1e3) {
    // the series of the inverse Mills ratio; its next term is 10/a^5, below
    // rounding here, and it stays finite where a^2/2 overflows
    g = 1.0 / a - 2.0 / (a * a * a);
    h = a + g;
  } else {
    h = std::exp(R::dnorm(a, 0.0, 1.0, 1) - R::pnorm(a, 0.0, 1.0, 0, 1));
    g = h - a;
  }
  // the root 2E / (h + sqrt(h^2 + 2 h' E)) of h e + h' e^2/2 = E, with
  // h' = h g, arranged so that nothing overflows
  return (E / h) * (2.0 / (1.0 + std::sqrt(1.0 + 2.0 * g * E / h)));
}

// Probit utility for response y from its uniform u, formed as the signed
// distance from 0: z = +-e/s with e the excess of zexcess at the truncation
// point a = -+mu s. mu + x/s equals this, but cancels far out. u enters as in
// the log-scale inversion (log(1 - u) for y = 1, log u for y = 0), so larger
// u still gives larger z. A distance below the smallest double is returned as
// that double, so the draw keeps its side.
static double zprobitrel(bool upper, double u, double mu, double s) {
  const double E = upper ? -std::log1p(-u) : -std::log(u);
  const double a = upper ? -(mu * s) : mu * s;
  // where mu s overflows, e/s is E / (|mu| s^2) to rounding
  double d = std::isinf(a) ? E / std::abs(mu) / s / s : zexcess(a, E) / s;
  d = std::max(d, std::numeric_limits<double>::denorm_min());
  return upper ? d : -d;
}

// z as drawn, or, where rounding put it on the wrong side of 0 (or at 0), the
// same uniform inverted by its distance from 0. Means and scales outside the
// model (infinite mean, scale not positive and finite) keep z as it is.
static double zsided(double y, double u, double mu, double s, double z) {
  const bool wrong = (y == 1.0 && !(z > 0.0)) || (y == 0.0 && !(z < 0.0));
  if (!wrong || !std::isfinite(mu) || !(s > 0.0) || !std::isfinite(s)) return z;
  return zprobitrel(y == 1.0, u, mu, s);
}

// Latent utility by inversion through the log of the selected tail, for the
// observations whose tail probability is too small for the probability scale
// (see zinvert). The same u is inverted, so the draw has the same law.
static double zlogtail(double y, double u, double mu, double s, double nu) {
  double t = -mu * s;
  bool normal = std::isinf(nu) && nu > 0;
  double x;
  bool upper = y != 0.0;
  if (normal && (upper ? t : -t) >= zfarmin && std::isfinite(mu) &&
      std::isfinite(s) && s > 0.0)
    return zprobitrel(upper, u, mu, s);
  double lp = (upper ? std::log1p(-u) : std::log(u)) + lnlinkp_(t, nu, upper);
  int lower = upper ? 0 : 1;
  if (normal) {
    x = R::qnorm(lp, 0.0, 1.0, lower, 1);
    // R's normal quantile loses accuracy far out on the log scale; Newton
    // steps on the log tail probability restore it.
    for (int it = 0; it < 8 && std::isfinite(x); ++it) {
      double lf = R::pnorm(x, 0.0, 1.0, lower, 1);
      double slope = std::exp(R::dnorm(x, 0.0, 1.0, 1) - lf);
      double step = (lf - lp) / (upper ? -slope : slope);
      x -= step;
      if (std::abs(step) <= 1e-15 * std::max(1.0, std::abs(x))) break;
    }
    return zsided(y, u, mu, s, mu + x / s);
  }
  x = R::qt(lp, nu, lower, 1);
  return mu + x / s;
}

// Below this probability of the half-line the response selects, the
// probability-scale inversion is no longer to be trusted: for y = 1,
// p + u (1 - p) falls on the few doubles between p and 1 (at a probit index of
// -8, 1 - p is 6e-16 and only a handful of values are left), so the draws
// cluster and some land on the wrong side of 0.
static const double tailmin = 1e-12;

// Steps shared by both links once u and p are known; s is the scale divisor.
static vec zinvert(const vec& y, const vec& u, const vec& p, const vec& mu,
                   const vec& s, double nu) {
  // Stepwise, so that a size mismatch is reported where the operands meet.
  vec up = u % p;
  vec a = up % (1.0 - 2.0 * y) + (p + u) % y;
  bool normal = std::isinf(nu) && nu > 0;
  vec z = normal ? vec(mu + cdfninv_(a) / s) : vec(mu + cdftinv_(a, nu));
  // a at 0 or 1 has an infinite quantile even where the tail is not small
  for (uword i = 0; i < z.n_elem; ++i)
    if ((y(i) == 0.0 && (p(i) < tailmin || a(i) == 0.0)) ||
        (y(i) == 1.0 && (1.0 - p(i) < tailmin || a(i) == 1.0)))
      z(i) = zlogtail(y(i), u(i), mu(i), s(i), nu);
    else if (normal)
      z(i) = zsided(y(i), u(i), mu(i), s(i), z(i));
  return z;
}

// One probit utility from its uniform: the steps of zinvert for one
// observation, in the same order, so that both give the same doubles. It
// calls only R's pure mathematics, never R's state, and so may run on any
// thread.
static double zprobit1(double y, double u, double mu, double s) {
  const double p = cdfn_(-(mu * s));
  const double up = u * p;
  const double a = up * (1.0 - 2.0 * y) + (p + u) * y;
  if ((y == 0.0 && (p < tailmin || a == 0.0)) ||
      (y == 1.0 && (1.0 - p < tailmin || a == 1.0)))
    return zlogtail(y, u, mu, s, datum::inf);
  // for y = 1 and 1 - p near the threshold a small u adds less than the
  // rounding of p, and the quantile can fall at or below the truncation point
  return zsided(y, u, mu, s, mu + cdfninv_(a) / s);
}

vec zgenbinprobit(vec y, int n, vec mu, vec sqrtlam) {
  // n sizes the uniform draws: an NA (the most negative int) or a count
  // beyond the data must not reach the allocation
  checkcount_(n, "n", 0, static_cast<int>(std::min<uword>(y.n_elem, INT_MAX)));
  checkthreads_();
  // every uniform comes from R's stream on this thread, in order
  vec u = rndu_(n);
  const uword N = u.n_elem;
  if (y.n_elem != N || mu.n_elem != N || sqrtlam.n_elem != N) {
    // zinvert reports the mismatch where the operands meet
    vec p = cdfnv_(-(mu % sqrtlam));
    return zinvert(y, u, p, mu, sqrtlam, datum::inf);
  }
  // the observations are independent given their uniforms: each thread
  // writes its own, so the draws do not depend on the thread count
  vec z(N);
  const double *py = y.memptr(), *pu = u.memptr(), *pm = mu.memptr(),
               *ps = sqrtlam.memptr();
  double* pz = z.memptr();
  static passthreads_ site;
  const int nt = site.start(N);
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
  for (uword i = 0; i < N; ++i) pz[i] = zprobit1(py[i], pu[i], pm[i], ps[i]);
  site.stop();
  return z;
}

namespace {

// Rows i0..i1-1 of the probit chain's latent block: z = X beta formed as the
// matrix library's product forms it (a column at a time), the utilities
// drawn from the uniforms in place, and this block's part of X'z into part.
// Pure arithmetic, so any thread may run it.
void probitrows(const vec& y, const mat& X, const double* pu, const double* pb,
                double* pz, double* part, uword i0, uword i1) {
  const uword k = X.n_cols;
  const double* py = y.memptr();
  for (uword i = i0; i < i1; ++i) pz[i] = 0.0;
  for (uword j = 0; j < k; ++j) {
    const double bj = pb[j];
    const double* x = X.colptr(j);
    for (uword i = i0; i < i1; ++i) pz[i] += x[i] * bj;
  }
  for (uword i = i0; i < i1; ++i) pz[i] = zprobit1(py[i], pu[i], pz[i], 1.0);
  for (uword j = 0; j < k; ++j) {
    const double* x = X.colptr(j);
    double s = 0.0;
    for (uword i = i0; i < i1; ++i) s += x[i] * pz[i];
    part[j] = s;
  }
}

// Rows go in blocks of this many: each block's part of X'z is summed within
// the block and the parts then in block order, so neither depends on how the
// blocks are shared among threads.
const uword probitblock = 128;

}  // namespace

probitpass_::probitpass_(const vec& y_, const mat& X_, uword knext_)
    : y(y_), X(X_), knext(knext_), u(X_.n_rows), unext(X_.n_rows),
      z(X_.n_rows),
      part(X_.n_cols, (X_.n_rows + probitblock - 1) / probitblock) {}

vec probitpass_::next(const vec& beta, vec& e, bool last) {
  const uword n = X.n_rows, nb = part.n_cols;
  if (y.n_elem != n || beta.n_elem != X.n_cols)
    Rcpp::stop("the latent block has %d outcomes and %d coefficients for a "
               "%d x %d design", (int)y.n_elem, (int)beta.n_elem, (int)n,
               (int)X.n_cols);
  if (!ready) fillu_(u.memptr(), n);
  e.set_size(knext);
  static passthreads_ site;
  const int nt = site.start(n);
  // The calling thread takes R's draws while the others start on the rows;
  // it joins them for whatever rows are left.
#pragma omp parallel num_threads(nt) if (nt > 1)
  {
#pragma omp master
    {
      filln_(e.memptr(), knext);
      if (!last) fillu_(unext.memptr(), n);
    }
#pragma omp for schedule(dynamic)
    for (uword q = 0; q < nb; ++q)
      probitrows(y, X, u.memptr(), beta.memptr(), z.memptr(), part.colptr(q),
                 q * probitblock, std::min(n, (q + 1) * probitblock));
  }
  site.stop();
  u.swap(unext);
  ready = !last;
  vec Xtz(part.n_rows, fill::zeros);
  for (uword q = 0; q < nb; ++q) Xtz += part.col(q);
  return Xtz;
}

vec zgenbinprobit_(vec y, int n, vec mu, vec sqrtlam) {
  vec u = rndu_(n, 1);
  vec p = cdfn_(mat(-(mu % sqrtlam)));
  return zinvert(y, u, p, mu, sqrtlam, datum::inf);
}

vec zgenbintprobit_(vec y, int n, vec mu, double nu) {
  vec u = rndu_(n, 1);
  vec p = cdftv_(-mu, nu);
  return zinvert(y, u, p, mu, ones<vec>(mu.n_elem), nu);
}

vec lamreggen_(vec y, int n, mat X, vec beta, double s2, double nu) {
  vec e = y - X * beta;
  vec q = nu + e % e / s2;
  vec c = rndc_(n, nu + 1.0);
  return sqrt(c / q);
}
