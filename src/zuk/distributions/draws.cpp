// Scalar families drawn straight from R's generator (uniform, normal, beta,
// chi-square, gamma, inverse gamma), the small-shape gamma method, and the
// Dirichlet, Wishart and inverse-Wishart draws composed from them.
//
// Every function that calls R's generator itself holds an Rcpp::RNGScope, so
// it can be called from anywhere. Each scope reads R's generator state on entry
// and writes it back on exit, so all draws of one routine call form one
// continuous stream; a caller that draws in a tight loop can hold the state
// once with Rcpp::SuspendRNGSynchronizationScope inside its own scope.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <Rmath.h>

#include <cmath>
#include <limits>

using namespace arma;

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();

// A negative size would wrap around to a huge unsigned count in the matrix
// library; refuse it with a message that names the culprit.
uword count_(int n, const char* who) {
  if (n < 0) Rcpp::stop("%s: negative size %d", who, n);
  return static_cast<uword>(n);
}

// R's uniform with the endpoints (and NaN) rejected, so that log(u) and
// log(1 - u) are always finite.
inline double unif01_() {
  double u;
  do { u = unif_rand(); } while (!(u > 0.0 && u < 1.0));
  return u;
}

// The value Rcpp::rgamma(1, shape, 1) yields: NaN for an invalid shape and 0
// for shape 0, without touching the generator.
inline double gamma1_(double shape) {
  if (!R_FINITE(shape) || shape < 0.0) return nan_;
  if (shape == 0.0) return 0.0;
  return Rf_rgamma(shape, 1.0);
}

// The value Rcpp::rchisq(1, df) yields: NaN without a draw for an invalid df.
inline double chisq1_(double df) {
  if (!R_FINITE(df) || df < 0.0) return nan_;
  return Rf_rgamma(df / 2.0, 2.0);
}

// Fills n consecutive doubles (column-major order for a matrix) in turn.
template <class F> void fill_(double* out, uword n, F draw) {
  for (uword i = 0; i < n; ++i) out[i] = draw();
}

}  // namespace

// ---- uniform and normal ------------------------------------------------------

mat rndu_(int nr, int nc) {
  Rcpp::RNGScope scope;
  mat U(count_(nr, "rndu_"), count_(nc, "rndu_"));
  fill_(U.memptr(), U.n_elem, unif01_);
  return U;
}

vec rndu_(int n) { return rndu_(n, 1); }

void fillu_(double* p, uword n) { fill_(p, n, unif01_); }
void filln_(double* p, uword n) { fill_(p, n, norm_rand); }

double rndu_() {
  Rcpp::RNGScope scope;
  return unif01_();
}

mat rndu1_(int nr, int nc, double lo, double hi) {
  const double width = hi - lo;
  mat U = rndu_(nr, nc);
  U.transform([&](double u) { return u * width + lo; });
  return U;
}

mat rndn_(int nr, int nc) {
  Rcpp::RNGScope scope;
  mat Z(count_(nr, "rndn_"), count_(nc, "rndn_"));
  fill_(Z.memptr(), Z.n_elem, norm_rand);
  return Z;
}

vec rndn_(int n) { return rndn_(n, 1); }

double rndn_() {
  Rcpp::RNGScope scope;
  return norm_rand();
}

// ---- beta and chi-square -------------------------------------------------------

double rndb_(double shape1, double shape2) {
  Rcpp::RNGScope scope;
  return Rf_rbeta(shape1, shape2);
}

double rndb_(double shape1, int shape2) {
  return rndb_(shape1, static_cast<double>(shape2));
}

vec rndb_(int n, double shape1, double shape2) { return rndb_(n, 1, shape1, shape2); }

vec rndb_(int n, double shape1, int shape2) {
  return rndb_(n, shape1, static_cast<double>(shape2));
}

mat rndb_(int nr, int nc, double shape1, double shape2) {
  Rcpp::RNGScope scope;
  mat B(count_(nr, "rndb_"), count_(nc, "rndb_"));
  fill_(B.memptr(), B.n_elem, [&] { return Rf_rbeta(shape1, shape2); });
  return B;
}

vec rndc_(int n, double df) { return rndc_(n, 1, df); }

mat rndc_(int nr, int nc, double df) {
  Rcpp::RNGScope scope;
  mat C(count_(nr, "rndc_"), count_(nc, "rndc_"));
  fill_(C.memptr(), C.n_elem, [&] { return chisq1_(df); });
  return C;
}

double rndc_(double df) {
  Rcpp::RNGScope scope;
  return chisq1_(df);
}

vec rndc_(vec df) {
  Rcpp::RNGScope scope;
  df.transform(chisq1_);
  return df;
}

mat rndc_(mat df) {
  Rcpp::RNGScope scope;
  df.transform(chisq1_);
  return df;
}

// ---- gamma and inverse gamma ---------------------------------------------------

mat rndg_(int nr, int nc, double shape) {
  Rcpp::RNGScope scope;
  mat G(count_(nr, "rndg_"), count_(nc, "rndg_"));
  fill_(G.memptr(), G.n_elem, [&] { return gamma1_(shape); });
  return G;
}

mat rndg_(int nr, int nc, double shape, double rate) {
  mat G = rndg_(nr, nc, shape);
  G.transform([&](double g) { return g / rate; });
  return G;
}

double rndg_(double shape) {
  Rcpp::RNGScope scope;
  return gamma1_(shape);
}

double rndg_(double shape, double rate) { return rndg_(shape) / rate; }

vec rndg_(vec shape) {
  Rcpp::RNGScope scope;
  shape.transform(gamma1_);
  return shape;
}

mat rndg_(mat shape) {
  Rcpp::RNGScope scope;
  shape.transform(gamma1_);
  return shape;
}

double rndgpos_(double shape, double rate) {
  const double g = rndg_(shape, rate);
  const double least = std::numeric_limits<double>::min();
  return shape > 0.0 && rate > 0.0 && R_FINITE(rate) && g < least ? least : g;
}

double rndig_(double shape, double scale) { return scale / rndg_(shape); }

vec rndig_(int n, double shape, double scale) { return rndig_(n, 1, shape, scale); }

mat rndig_(int nr, int nc, double shape, double scale) {
  mat G = rndg_(nr, nc, shape);
  G.transform([&](double v) { return scale / v; });
  return G;
}

// Ratio of uniforms for T = shape * log G, density proportional to
// exp(t - exp(t / shape)). The bounding rectangle exists only for shapes below
// e, and its acceptance rate, Gamma(shape + 1) / (2 d w), falls to zero as the
// shape approaches e: outside [0, e), and where a draw would need more than a
// million trials on average, the rejection loop would never end, so such
// shapes are refused. For shapes below 0.01 the logarithm of the draw is
// returned, since the draw itself underflows.
vec rndgale1_(int n, double shape) {
  Rcpp::RNGScope scope;
  const double e = 2.718281828459045, twoe = 0.7357588823428847;
  const double d = std::pow(shape / e, shape * 0.5);
  vec out(count_(n, "rndgale1_"), fill::zeros);
  if (n < 1) return out;
  const double w = ((shape + shape) / e) / (e - shape) + twoe;
  if (!(shape >= 0.0 && shape < e) ||
      std::tgamma(shape + 1.0) / (2.0 * d * w) < 1e-6)
    Rcpp::stop("rndgale1_: the small-shape gamma method needs a shape in "
               "[0, e) not within about 1e-6 of e; got %s", fmtnum_(shape).c_str());
  for (uword i = 0; i < out.n_elem; ++i) {
    for (;;) {
      const double u = d * rndu_();
      const double t = (w * rndu_() - twoe) / u;
      const double r = t / shape, g = std::exp(r);
      if (2.0 * std::log(u) <= t - g) {
        out(i) = shape >= 0.01 ? g : r;
        break;
      }
    }
  }
  return out;
}

mat rndgale1_(int nr, int nc, double shape) {
  mat out(count_(nr, "rndgale1_"), count_(nc, "rndgale1_"), fill::zeros);
  for (uword j = 0; j < out.n_cols; ++j) out.col(j) = rndgale1_(nr, shape);
  return out;
}

mat rndgnew_(int nr, int nc, double shape) {
  if (shape > 1.0) return rndg_(nr, nc, shape);
  return rndgale1_(nr, nc, shape);
}

// ---- Dirichlet, Wishart and inverse Wishart --------------------------------------

vec rndiric_(vec conc) {
  vec g = rndg_(conc);
  return g / accu(g);
}

vec randiric_(vec conc) {
  vec g(conc.n_elem, fill::zeros);
  for (uword i = 0; i < conc.n_elem; ++i)
    if (conc(i) != 0.0) g(i) = rndg_(conc(i));
  return g / accu(g);
}

// Bartlett decomposition: the lower triangle of A is drawn row by row, the
// normals of a row left to right and then its diagonal chi-square.
mat rndw_(double df, mat S) {
  S = (S + S.t()) / 2.0;
  const uword p = S.n_rows;
  mat A(p, p, fill::zeros);
  for (uword i = 0; i < p; ++i) {
    for (uword j = 0; j < i; ++j) A(i, j) = rndn_();
    A(i, i) = std::sqrt(rndc_(df - static_cast<double>(i)));
  }
  const mat U = chol(S);
  return U.t() * (A * A.t()) * U;
}

mat rndiw_(double df, mat S) {
  return inv(rndw_(df, inv(S)));
}
