/*
 * Draws each regime's coefficients and error variance once the path is known. The row-based
 * coefficient draw forms each regime's cross-products from its block of rows and then passes them
 * to the cross-product version, which the path draw can also feed directly. That version writes
 * the residuals of the new coefficients into e, and the variance draw reads its sums of squares
 * from e, so within an iteration the coefficients are drawn before the variances.
 */
#include "zuk/common.h"
// The regime coefficient and variance blocks: given the path, the regimes are
// separate Gaussian regressions on contiguous blocks of rows under common
// priors.
#include "zuk/changepoint/changepoint.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"

using namespace arma;

namespace {

// Regime j's rows u..w must lie inside all n rows; a regime of size zero
// would have w = u - 1.
void checkrange_(uword u, uword w, uword n, int j) {
  // An empty regime also fails when it comes first: with starts 0 and size 0 the path draw's
  // cumsum - 1 wraps ends to the largest uword, which the w >= n test rejects.
  if (w < u || w >= n)
    Rcpp::stop("regime %d covers no valid rows (rows %d to %d of %d)", j + 1,
               static_cast<int>(u) + 1, static_cast<int>(w) + 1, static_cast<int>(n));
}

void haveregimes_(uword have, int r, const char* what) {
  if (r < 1) Rcpp::stop("the number of regimes must be at least 1 (got %d)", r);
  if (have < static_cast<uword>(r)) Rcpp::stop("%s must hold at least %d regimes", what, r);
}

}  // namespace

mat bgenchangeregg_(const vec& y, const mat& X, const uvec& sizes,
                    const uvec& starts, const uvec& ends, const vec& s2,
                    const vec& B0ib0, const mat& B0inv, int r, const mat& Bstar,
                    int flag, double& ord, vec& e) {
  haveregimes_(std::min({sizes.n_elem, starts.n_elem, ends.n_elem}), r,
              "the regime sizes, starts and ends");
  // Taking the shorter of X and y keeps both row subviews below in bounds.
  const uword k = X.n_cols, n = std::min(X.n_rows, y.n_elem);
  regimecross_ xc;
  xc.XtX.set_size(k, k, r);
  xc.Xty.set_size(k, r);
  for (int j = 0; j < r; ++j) {
    checkrange_(starts(j), ends(j), n, j);
    const mat Xj = X.rows(starts(j), ends(j));
    xc.XtX.slice(j) = Xj.t() * Xj;
    xc.Xty.col(j) = Xj.t() * y.subvec(starts(j), ends(j));
  }
  // X' is formed once per call, so the other overload can read each regime's rows as contiguous
  // columns.
  return bgenchangeregg_(y, mat(X.t()), xc, starts, ends, s2, B0ib0, B0inv, r,
                         Bstar, flag, ord, e);
}

mat bgenchangeregg_(const vec& y, const mat& Xt, const regimecross_& xc,
                    const uvec& starts, const uvec& ends, const vec& s2,
                    const vec& B0ib0, const mat& B0inv, int r, const mat& Bstar,
                    int flag, double& ord, vec& e) {
  haveregimes_(std::min({starts.n_elem, ends.n_elem, s2.n_elem, xc.Xty.n_cols,
                        xc.XtX.n_slices}),
              r, "the regime starts, ends, variances and cross-products");
  const uword k = Xt.n_rows;
  // The length of e is included so that the residual write stays inside e.
  const uword n = std::min({Xt.n_cols, y.n_elem, e.n_elem});
  const vec unread;  // the evaluation point, not read unless flag is 1
  mat Beta(k, r);
  vec bmean;
  mat bcov, B1;
  double lj = 0.0;
  ord = 0.0;
  for (int j = 0; j < r; ++j) {
    const uword u = starts(j), w = ends(j);
    checkrange_(u, w, n, j);
    const vec beta = betareggen1_(xc.Xty.col(j), 0, xc.XtX.slice(j), 0, s2(j), B0ib0, B0inv,
                                  flag == 1 ? vec(Bstar.col(j)) : unread, flag, bmean, bcov,
                                  B1, lj);
    Beta.col(j) = beta;
    // the regime's rows of X' are contiguous: used in place, not copied
    const mat Xjt(const_cast<double*>(Xt.colptr(u)), k, w - u + 1, false, true);
    e.subvec(u, w) = y.subvec(u, w) - Xjt.t() * beta;
    ord += lj;
  }
  return Beta;
}

vec s2genchangeregg_(const vec& e, const uvec& sizes, const uvec& starts,
                     const uvec& ends, double nu0, double d0, int r, vec& nu1,
                     vec& d1) {
  haveregimes_(std::min({sizes.n_elem, starts.n_elem, ends.n_elem, nu1.n_elem, d1.n_elem}), r,
              "the regime sizes, starts, ends, nu1 and d1");
  vec s2(r);
  for (int j = 0; j < r; ++j) {
    checkrange_(starts(j), ends(j), e.n_elem, j);
    const double ssr = dot(e.subvec(starts(j), ends(j)), e.subvec(starts(j), ends(j)));
    // n_j is taken from sizes, not from ends - starts + 1; the two agree when starts and ends come
    // from the cumulative sizes, as the path draw sets them.
    const double nj = static_cast<double>(sizes(j));
    // For example, n_j = 10, nu0 = 4, SSR_j = 6 and d0 = 2 give the draw IG(7, 4).
    s2(j) = rndig_((nj + nu0) * 0.5, (ssr + d0) * 0.5);
    nu1(j) = nj + nu0;
    d1(j) = ssr + d0;
  }
  return s2;
}
