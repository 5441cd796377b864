#include "zuk/common.h"
// The regime path draw: backward sampling on the filtered probabilities, with
// the end condition s_n = r, and the count of change-point locations.
#include "zuk/changepoint/changepoint.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>

using namespace arma;

namespace {

// Observation t joins regime c's cross-products; only the upper triangle of
// X_c'X_c is formed here.
inline void addcross_(regimecross_& xc, const mat& Xt, const vec& y, uword t,
                      uword c) {
  const uword k = Xt.n_rows;
  const double* x = Xt.colptr(t);
  double* A = xc.XtX.slice_memptr(c);
  double* b = xc.Xty.colptr(c);
  const double yt = y[t];
  for (uword a = 0; a < k; ++a) {
    const double xa = x[a];
    b[a] += xa * yt;
    double* col = A + a * k;
    for (uword i = 0; i <= a; ++i) col[i] += x[i] * xa;
  }
}

ivec drawpath_(const mat& F, const mat& P, mat& Ps, uvec& sizes,
               uvec& starts, uvec& ends, const mat* Xt, const vec* y,
               regimecross_* xc) {
  const uword n = F.n_rows, r = F.n_cols;
  if (n == 0 || r == 0)
    Rcpp::stop("the regime path draw needs at least one observation and one regime");
  if (P.n_rows != r || P.n_cols != r)
    Rcpp::stop("the transition matrix must be %d x %d", static_cast<int>(r), static_cast<int>(r));
  if (Ps.n_rows != n || Ps.n_cols != r)
    Rcpp::stop("the regime-probability matrix must be %d x %d", static_cast<int>(n),
               static_cast<int>(r));
  if (sizes.n_elem != r) Rcpp::stop("the regime sizes must hold %d entries", static_cast<int>(r));
  if (xc) {
    if (Xt->n_cols != n || y->n_elem != n)
      Rcpp::stop("the regressors and the response must have %d observations", static_cast<int>(n));
    xc->XtX.zeros(Xt->n_rows, Xt->n_rows, r);
    xc->Xty.zeros(Xt->n_rows, r);
  }
  const ivec labels = seqa_(0, static_cast<int>(r) - 1, static_cast<int>(r));
  ivec s(n);
  s(n - 1) = static_cast<int>(r);
  sizes(r - 1) = 1;
  Ps.row(n - 1) = F.row(n - 1);
  if (xc) addcross_(*xc, *Xt, *y, n - 1, r - 1);
  vec q(r);
  for (uword t = n - 1; t-- > 0;) {
    // from regime `next` (0-based) the chain can only have stayed or come
    // from the regime before it
    const uword next = static_cast<uword>(s(t + 1)) - 1;
    q.zeros();
    q(next) = F(t, next) * P(next, next);
    if (next > 0) q(next - 1) = F(t, next - 1) * P(next - 1, next);
    const double sum = next > 0 ? q(next - 1) + q(next) : q(next);
    if (!(sum > 0.0) || !std::isfinite(sum))
      Rcpp::stop("regime path draw: no path reaches regime %d at observation %d",
                 s(t + 1), static_cast<int>(t) + 2);
    q /= sum;
    int v = discret1_(labels, q) + 1;
    // a uniform above the rounded total of q finds no label; it belongs to
    // the last one that has probability, never to regime 1
    if (v != s(t + 1) && v + 1 != s(t + 1)) v = s(t + 1);
    s(t) = v;
    ++sizes(static_cast<uword>(v) - 1);
    for (uword j = 0; j < r; ++j) Ps.at(t, j) = q[j];
    if (xc) addcross_(*xc, *Xt, *y, t, static_cast<uword>(v) - 1);
  }
  const uvec cs = cumsum(sizes);
  ends = cs - 1;
  starts = cs - sizes;
  if (xc)
    for (uword j = 0; j < r; ++j) xc->XtX.slice(j) = symmatu(xc->XtX.slice(j));
  return s;
}

}  // namespace

ivec sgen_(const mat& F, const mat& P, mat& Ps, uvec& sizes, uvec& starts,
           uvec& ends) {
  return drawpath_(F, P, Ps, sizes, starts, ends, nullptr, nullptr, nullptr);
}

ivec sgen_(const mat& F, const mat& P, mat& Ps, uvec& sizes, uvec& starts,
           uvec& ends, const mat& Xt, const vec& y, regimecross_& xc) {
  return drawpath_(F, P, Ps, sizes, starts, ends, &Xt, &y, &xc);
}

void savetaum(mat& taum, const uvec& ends, int r) {
  for (int j = 0; j + 1 < r; ++j) taum(ends(j), j) += 1.0;
}
