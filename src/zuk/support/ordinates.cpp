// Posterior ordinates averaged on the log scale, and the numerical standard
// error of a sum of such log averages from the serially correlated chains.
#include "zuk/common.h"
#include "zuk/support/support.h"

using namespace arma;

double pdfavg_(rowvec lx, rowvec& w) {
  // Shifting by the largest term keeps exp() from underflowing to 0 for
  // ordinates far below 1.
  double c = max(lx);
  w = exp(lx - c);
  return c + std::log(mean(w));
}

mat gibbsnw_(mat W, int L, vec& wbar) {
  uword p = W.n_rows, G = W.n_cols;
  wbar = mean(W, 1);
  W.each_col() -= wbar;
  mat V = W * W.t() / double(G);
  for (int j = 1; j <= L; ++j) {
    // Divisor G at every lag, with Bartlett weights, so V stays positive
    // semi-definite.
    uword uj = uword(j);
    mat Gj = W.submat(0, uj, p - 1, G - 1) * W.submat(0, 0, p - 1, G - 1 - uj).t() / double(G);
    double wj = 1.0 - double(j) / double(L + 1);
    V += wj * (Gj + Gj.t());
  }
  return V / double(G);
}

double margnse_(mat W, int L) {
  vec wbar;
  mat V = gibbsnw_(std::move(W), L, wbar);
  vec a = 1.0 / wbar;
  return std::sqrt(as_scalar(a.t() * V * a));
}

double margmhnse_(mat W, ivec s, int L) {
  vec wbar;
  mat V = gibbsnw_(std::move(W), L, wbar);
  vec a = conv_to<vec>::from(s) % (1.0 / wbar);
  return std::sqrt(as_scalar(a.t() * V * a));
}

vec autocor_(vec x, int L) {
  uword n = x.n_elem;
  vec r(L);
  for (int j = 1; j <= L; ++j) {
    uword uj = uword(j);
    r(j - 1) = as_scalar(cor(x.rows(uj, n - 1), x.rows(0, n - 1 - uj)));
  }
  return r;
}

mat gibbscor_(mat M, int L) {
  mat R(L, M.n_rows, fill::zeros);
  for (uword i = 0; i < M.n_rows; ++i) R.col(i) = autocor_(M.row(i).t(), L);
  return R;
}
