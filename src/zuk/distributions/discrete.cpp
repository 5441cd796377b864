// Uniform integers, draws without replacement and weighted discrete draws.
// The weighted draws search the cumulative sums of the weights as given (not
// normalised): the first position j with U < C(j) is taken, and a draw that
// finds none leaves its entry at 0.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"

#include <cmath>

using namespace arma;

namespace {

uword count_(int n, const char* who) {
  if (n < 0) Rcpp::stop("%s: negative count %d", who, n);
  return static_cast<uword>(n);
}

// One uniform, then the first j < len with U < C(j), or len when none
// qualifies; C(j) is bounds-checked, so a scan past the weights raises.
template <class V> uword search_(const V& C, uword len) {
  const double U = rndu_();
  for (uword j = 0; j < len; ++j)
    if (U < C(j)) return j;
  return len;
}

// A 0-based position uniform on 0..k-1 from one uniform.
inline uword position_(double U, uword k) {
  return static_cast<uword>(std::ceil(U * k)) - 1;
}

template <class V> V withoutreplacement_(V pool, int m) {
  V out(count_(m, "rndintwr_"));
  const uword n = pool.n_elem;
  for (uword i = 0; i < out.n_elem; ++i) {
    const uword t = position_(rndu_(), n - i);
    out(i) = as_scalar(pool.row(t));
    pool.shed_row(t);
  }
  return out;
}

// m values of x by the search rule over the first len positions.
vec values_(const vec& x, const vec& p, int m, uword len, const char* who) {
  const vec C = cumsum(p);
  vec out(count_(m, who), fill::zeros);
  for (uword i = 0; i < out.n_elem; ++i) {
    const uword j = search_(C, len);
    if (j < len) out(i) = x(j);
  }
  return out;
}

}  // namespace

vec rndint_(int n, int m) {
  vec U = rndu_(static_cast<int>(count_(m, "rndint_")), 1);
  return ceil(U * n);
}

int rndint_(int n) { return static_cast<int>(std::ceil(rndu_() * n)); }

ivec rndintwr_(ivec x, int m) { return withoutreplacement_(std::move(x), m); }

uvec rndintwr_(uvec x, int m) { return withoutreplacement_(std::move(x), m); }

ivec discrete1_(int n, int m) {
  const uword len = count_(n, "discrete1_");
  const double w = 1.0 / n;
  vec C(len);
  double c = 0.0;
  for (uword j = 0; j < len; ++j) C(j) = (c += w);
  ivec out(count_(m, "discrete1_"), fill::zeros);
  for (uword i = 0; i < out.n_elem; ++i) {
    const uword j = search_(C, len);
    if (j < len) out(i) = static_cast<int>(j) + 1;
  }
  return out;
}

vec rndint1_(vec x, int m) {
  const vec r = rndint_(static_cast<int>(x.n_elem), m);
  vec out(r.n_elem);
  for (uword i = 0; i < r.n_elem; ++i) out(i) = x(static_cast<uword>(r(i)) - 1);
  return out;
}

vec discret1_(vec x, int m) {
  const vec p(x.n_elem, fill::value(1.0 / x.n_elem));
  return discret1_(std::move(x), p, m);
}

vec discret1_(vec x, vec p, int m) { return values_(x, p, m, x.n_elem, "discret1_"); }

int discret1_(ivec labels, vec p) {
  const uword j = search_(vec(cumsum(p)), labels.n_elem);
  return j < labels.n_elem ? labels(j) : 0;
}

// R's own weighted sampling with replacement; it normalises p and draws in
// the enclosing random-number scope. Samplers call this once per observation
// and iteration, so for the short weight vectors they pass it takes R's
// small-table route itself, without R objects: the same normalisation, the
// same decreasing sort by R's own sort, one uniform and the same cumulative
// search give the same label from the same generator state. Longer tables
// (R switches to the alias method when more than 200 weights are
// non-negligible) go to R's sampling.
int discret1rcpp_(Rcpp::IntegerVector labels, vec p) {
  const int n = labels.size();
  if (static_cast<int>(p.n_elem) != n) Rcpp::stop("probs.size() != n!");
  double sum = 0.0;
  int npos = 0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(p(i)) || p(i) < 0.0)
      Rcpp::stop("Probabilities must be finite and non-negative!");
    npos += p(i) > 0.0;
    sum += p(i);
  }
  if (npos == 0) Rcpp::stop("Too few positive probabilities!");
  if (n > 200) {
    const Rcpp::NumericVector probs(p.begin(), p.end());
    return Rcpp::sample(labels, 1, true, probs)[0];
  }
  p /= sum;
  int perm[200];
  for (int i = 0; i < n; ++i) perm[i] = i + 1;
  Rf_revsort(p.memptr(), perm, n);
  for (int i = 1; i < n; ++i) p(i) += p(i - 1);
  const double u = unif_rand();
  int j = 0;
  while (j < n - 1 && !(u <= p(j))) ++j;
  return labels[perm[j] - 1];
}

vec discret3_(mat P) {
  const mat C = cumsum(P);
  vec out(P.n_cols, fill::zeros);
  for (uword i = 0; i < P.n_cols; ++i) {
    const uword j = search_(C.col(i), P.n_rows);
    if (j < P.n_rows) out(i) = static_cast<double>(j) + 1.0;
  }
  return out;
}

vec discret3_(vec x, vec p, int m) { return values_(x, p, m, p.n_elem, "discret3_"); }

mat discret3_(mat X, vec p, int m) {
  const vec C = cumsum(p);
  mat out(count_(m, "discret3_"), X.n_cols, fill::zeros);
  for (uword i = 0; i < out.n_rows; ++i) {
    const uword j = search_(C, p.n_elem);
    if (j < p.n_elem) out.row(i) = X.row(j);
  }
  return out;
}

vec discret3_(mat X, mat P) {
  const mat C = cumsum(P);
  vec out(P.n_cols, fill::zeros);
  for (uword i = 0; i < P.n_cols; ++i) {
    const uword j = search_(C.col(i), P.n_rows);
    if (j < P.n_rows) out(i) = X(j, i);
  }
  return out;
}
