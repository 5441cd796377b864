#include "zuk/common.h"
// The cubic-spline design whose coefficients are the function's ordinates at
// the knots, with its derivative and the Ornstein-Uhlenbeck difference
// matrices of the smoothness prior.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include <algorithm>
#include <cmath>

using namespace arma;

namespace {

// Hermite pieces of knot j on its interval to the right (g = h_{j+1}, s = x -
// k_j >= 0, t = x - k_{j+1} <= 0): value, slope and their derivatives in x.
void rightpieces(double g, double s, double t, double& a, double& b, double& c,
                 double& d) {
  a = t * (t * ((2.0 / (g * g * g)) * (g / 2.0 + s)));
  b = t * (t * ((1.0 / (g * g)) * s));
  c = (2.0 / (g * g * g)) * (t * t + t * 2.0 * (g / 2.0 + s));
  d = (1.0 / (g * g)) * (t * t + t * 2.0 * s);
}

// The same on the interval to the left of knot j (w = h_j, s = x - k_{j-1} >=
// 0, t = x - k_j <= 0).
void leftpieces(double w, double s, double t, double& a, double& b, double& c,
                double& d) {
  a = (t - w / 2.0) * (s * ((-2.0 / (w * w * w)) * s));
  b = t * (s * ((1.0 / (w * w)) * s));
  c = (-2.0 / (w * w * w)) * (s * s + 2.0 * s * (t - w / 2.0));
  d = (1.0 / (w * w)) * (s * s + t * 2.0 * s);
}

// The O-U increments: row i (from 2 on) is the increment into the later knot
// minus (1 - earlier spacing) times the increment before it, over the square
// root of the later spacing; off is the knot of coefficient 0. The backward
// form runs the same recursion from the last coefficient towards the first.
mat oumatrix(const vec& h, uword r, uword off, bool forward) {
  mat Q(r, r, fill::zeros);
  if (forward) {
    Q(0, 0) = 1.0;
    if (r > 1) Q(1, 1) = 1.0;
    for (uword i = 2; i < r; ++i) {
      const double sl = std::sqrt(h(i + off));
      const double he = h(i + off - 1);
      Q(i, i - 2) = (1.0 - he) / sl;
      Q(i, i - 1) = he / sl + (-2.0) / sl;
      Q(i, i) = 1.0 / sl;
    }
  } else {
    Q(r - 1, r - 1) = 1.0;
    if (r > 1) Q(r - 2, r - 2) = 1.0;
    for (uword j = 0; j + 2 < r; ++j) {
      const double sl = std::sqrt(h(j + 1 + off));
      const double he = h(j + 2 + off);
      Q(j, j + 2) = (1.0 - he) / sl;
      Q(j, j + 1) = he / sl + (-2.0) / sl;
      Q(j, j) = 1.0 / sl;
    }
  }
  return Q;
}

// M set to n x m zeros, a block of rows at a time with an interrupt check
// before each. Where memory is slow to map, the first writes to a fresh n x m
// matrix of a million rows take a good part of a second, and a product or sum
// evaluated into M afterwards runs in memory already mapped.
void zerosbyblock(mat& M, uword n, uword m) {
  M.set_size(n, m);
  for (uword i = 0; i < n; i += 65536) {
    checkinterrupt_();
    M.rows(i, std::min(n, i + 65536) - 1).zeros();
  }
}

}  // namespace

tesksplinemakedat makesplinedat_(vec x, vec knots, int constrain,
                                 int intercept, int dropfirst) {
  const uword n = x.n_elem;
  const uword m = knots.n_elem;
  // the library's own bounds errors for fewer than three knots
  vec h = knots - join_cols(vec{0.0}, knots.rows(0, m - 2));
  const double h1 = h(1), hlast = h(m - 1);
  (void)knots(2);

  // Every observation lies in at most one interval [k_l, k_{l+1}) (the last
  // one closed), and only knots l and l + 1 have pieces there; a value
  // outside the knot range, or NaN, keeps zero rows.
  mat A, B, C, D;
  for (mat* M : {&A, &B, &C, &D}) zerosbyblock(*M, n, m);
  const double* kn = knots.memptr();
  for (uword i = 0; i < n; ++i) {
    if (i % 4096 == 0) checkinterrupt_();
    const double xi = x(i);
    if (!(xi >= kn[0] && xi <= kn[m - 1])) continue;
    // the interval whose left end is the last knot not above xi
    uword l = uword(std::upper_bound(kn, kn + m, xi) - kn) - 1;
    if (l == m - 1) l = m - 2;
    const double g = h(l + 1), s = xi - kn[l], t = xi - kn[l + 1];
    rightpieces(g, s, t, A(i, l), B(i, l), C(i, l), D(i, l));
    leftpieces(g, s, t, A(i, l + 1), B(i, l + 1), C(i, l + 1), D(i, l + 1));
  }

  mat E(m, m, fill::zeros), F(m, m, fill::zeros);
  E(0, 0) = 2.0;
  E(0, 1) = 1.0;
  E(m - 1, m - 2) = 1.0;
  E(m - 1, m - 1) = 2.0;
  F(0, 0) = -1.0 / h1;
  F(0, 1) = 1.0 / h1;
  F(m - 1, m - 2) = -1.0 / hlast;
  F(m - 1, m - 1) = 1.0 / hlast;
  for (uword r = 1; r + 1 < m; ++r) {
    // the weight of the interval to the left of knot r
    const double Kr = h(r) / (h(r) + h(r + 1));
    E(r, r - 1) = Kr;
    E(r, r) = 2.0;
    E(r, r + 1) = 1.0 - Kr;
    F(r, r - 1) = -Kr / h(r);
    F(r, r) = Kr / h(r) - (1.0 - Kr) / h(r + 1);
    F(r, r + 1) = (1.0 - Kr) / h(r + 1);
  }
  F *= 3.0;
  mat S;
  if (!solve(S, E, F, solve_opts::no_approx))
    Rcpp::stop("matrix multiplication: problem with matrix inverse; suggest "
               "to use solve() instead");

  // the products go straight into the mapped memory; B S + A is the same sum
  // as A + B S, to the last bit
  mat full, dfull;
  zerosbyblock(full, n, m);
  full = B * S;
  full += A;
  zerosbyblock(dfull, n, m);
  dfull = D * S;
  dfull += C;
  mat basis, dbasis;
  uword off = 0;
  if (constrain == 1) {
    // the ordinates sum to zero: one of them is minus the sum of the others
    const uword drop = dropfirst == 1 ? 0 : m - 1;
    off = dropfirst == 1 ? 1 : 0;
    basis.set_size(n, m - 1);
    dbasis.set_size(n, m - 1);
    for (uword c = 0; c + 1 < m; ++c) {
      checkinterrupt_();
      basis.col(c) = full.col(c + off) - full.col(drop);
      dbasis.col(c) = dfull.col(c + off) - dfull.col(drop);
    }
  } else {
    basis = full;
    dbasis = dfull;
  }
  const uword r = basis.n_cols;
  if (intercept == 1) {
    basis = join_rows(mat(n, 1, fill::ones), basis);
    dbasis = join_rows(mat(n, 1, fill::zeros), dbasis);
  }

  tesksplinemakedat out;
  out.basis = std::move(basis);
  out.dbasis = std::move(dbasis);
  out.slopebasis = std::move(B);
  out.valuebasis = std::move(A);
  out.slopemap = std::move(S);
  out.oufwd = oumatrix(h, r, off, true);
  out.tridiag = std::move(E);
  out.slopeproj = std::move(F);
  out.oubwd = oumatrix(h, r, off, false);
  out.spacing = std::move(h);
  return out;
}
