// Random-coefficient panel model: the matrix helpers, the draws from a
// precision given by its Cholesky factor, the random-effect draws, the
// marginal log-likelihood and the coefficient full conditional with the
// random effects integrated out. The Gibbs loop itself runs in R.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <climits>
#include <cmath>
#include <utility>

using namespace arma;

namespace {

// Position of the diagonal entry of row i in a row-by-row half-vectorisation.
inline uword diagpos(uword i) { return i * (i + 1) / 2 + i; }

// Walks the rows of the first n individuals, stacked by individual. The last
// row is formed in 64 bits: a T_i of 0 or less gives an end before the start
// (or one that wraps past the data), which the library's bounds checks of
// rows() then refuse, so that no group ever reads beyond the data.
class groups {
 public:
  explicit groups(const ivec& T) : T_(T) {}
  // Rows of individual i (called for i = 0, 1, ... in order); T(i) is read
  // with a bounds check, so an n longer than T is an error. Every pass over
  // the individuals comes here, at some microseconds an individual: a few
  // hundred thousand of them take seconds, so it looks for an interrupt.
  void next(int i, uword& first, uword& last) {
    if (i % 256 == 0) checkinterrupt_();
    const long long end = static_cast<long long>(t_) + T_(i) - 1;
    first = t_;
    last = static_cast<uword>(end);
    t_ = last + 1;
  }
  int size(int i) const { return T_(i); }

 private:
  const ivec& T_;
  uword t_ = 0;
};

int nonnegative(int n, const char* what) {
  // an NA arrives as the most negative int
  if (n == NA_INTEGER) Rcpp::stop("%s must not be NA", what);
  if (n < 0) Rcpp::stop("%s must not be negative, not %i", what, n);
  return n;
}

// Rows of the fitted random-effect part: every entry of T counts, also those
// beyond the first n individuals; more than the data's rows describe no data.
uword totalrows(const ivec& T, uword rows) {
  long long total = 0;
  for (uword j = 0; j < T.n_elem; ++j) total += T(j);
  if (total < 0 || total > static_cast<long long>(rows))
    Rcpp::stop("T: group sizes sum to %lld, not to a number of rows of the data (%u)",
               total, rows);
  return static_cast<uword>(total);
}

// y, X and W hold the same stacked rows: the groups of T locate individuals
// in all three at once, so rows that one has beyond another would be left out
// without a word, or met only as a bounds error that names no argument.
void checkpanelrows(const vec& y, const mat& X, const mat& W) {
  checkshape_(X, y.n_elem, X.n_cols, "X", "one row per element of y");
  checkshape_(W, y.n_elem, W.n_cols, "W", "one row per element of y");
}

// The counts that size the draws, checked before anything is allocated:
// one entry of T per individual, one random effect per column of W.
void checkpanel(int n, const mat& W, int q, const ivec& T) {
  nonnegative(n, "n");
  nonnegative(q, "q");
  if (static_cast<uword>(n) > T.n_elem)
    Rcpp::stop("n must not exceed the number of entries of T (%u), not %d", T.n_elem, n);
  if (static_cast<uword>(q) != W.n_cols)
    Rcpp::stop("q must equal the number of columns of W (%u), not %d", W.n_cols, q);
}

// Error variance of individual i: one for all, or one each.
inline double s2of(const vec& s2, bool het, int i) { return het ? s2(i) : s2(0); }

// Draws b_i | y, beta, s2, D for every individual; the homoskedastic model
// passes one variance, the heteroskedastic one per individual.
Rcpp::List drawpanel(const vec& y, int n, const mat& X, const mat& W, int q,
                     const ivec& T, const vec& beta, const vec& s2, bool het,
                     const mat& Dinv) {
  checkpanelrows(y, X, W);
  checkpanel(n, W, q, T);
  const vec r = y - X * beta;
  mat Br(q, n, fill::zeros);
  vec Wb(totalrows(T, W.n_rows), fill::zeros);
  groups g(T);
  for (int i = 0; i < n; ++i) {
    uword a, b;
    g.next(i, a, b);
    const mat Wi = W.rows(a, b);
    const mat Wh = Wi.t() * (1.0 / s2of(s2, het, i));
    const mat A = Dinv + Wh * Wi;
    const vec m = solve(A, Wh * r.rows(a, b));
    const vec bi = m + rmvn0_(chol(A), q);
    Br.col(i) = bi;
    Wb.rows(a, b) = Wi * bi;
  }
  return Rcpp::List::create(Rcpp::Named("Br") = Br, Rcpp::Named("Wb") = Wb);
}

// sum_i log N(y_i | X_i beta, s2 I + W_i D W_i'), in individual order.
double likpanel(const vec& y, int n, const mat& X, const mat& W,
                const ivec& T, const vec& beta, double s2, const mat& Dinv) {
  double ll = 0.0;
  groups g(T);
  for (int i = 0; i < n; ++i) {
    uword a, b;
    g.next(i, a, b);
    const mat Pi = matinverse3(g.size(i), 1.0 / s2, W.rows(a, b), Dinv);
    ll += pdfmvn1(y.rows(a, b), X.rows(a, b) * beta, Pi);
  }
  return ll;
}

// Sums sum_i X_i' V_i^-1 X_i and sum_i X_i' V_i^-1 y_i, V_i^-1 from
// matinverse3 or, with sympd, from the toolkit's Woodbury form.
void panelsums(const vec& y, int n, const mat& X, int k, const mat& W,
               const ivec& T, const vec& s2, bool het, const mat& Dinv,
               bool sympd, mat& XVX, mat& XVy) {
  XVX = zeros_(k, k);
  XVy = zeros_(k, 1);
  groups g(T);
  for (int i = 0; i < n; ++i) {
    uword a, b;
    g.next(i, a, b);
    const double s2i = s2of(s2, het, i);
    const mat Wi = W.rows(a, b);
    const mat Pi = sympd ? matinverse_(eye_(g.size(i)) / s2i, Wi, Dinv)
                         : matinverse3(g.size(i), 1.0 / s2i, Wi, Dinv);
    const mat Xi = X.rows(a, b);
    const mat Gi = Xi.t() * Pi;
    XVX += Gi * Xi;
    XVy += Gi * y.rows(a, b);
  }
}

Rcpp::List betapanel(const vec& y, int n, const mat& X, int k, const mat& W,
                     const ivec& T, const vec& s2, bool het, const mat& Dinv,
                     const mat& B0ib0, const mat& B0inv) {
  checkpanelrows(y, X, W);
  // the sums are k x k, and an NA or negative n would leave the prior alone
  // as if there were no data
  nonnegative(n, "n");
  if (static_cast<uword>(nonnegative(k, "k")) != X.n_cols)
    Rcpp::stop("k must equal the number of columns of X (%u), not %d", X.n_cols, k);
  mat XVX, XVy;
  panelsums(y, n, X, k, W, T, s2, het, Dinv, false, XVX, XVy);
  const mat Binv = B0inv + XVX;
  const mat bhat = solve(Binv, B0ib0 + XVy);
  return Rcpp::List::create(Rcpp::Named("bhat") = bhat,
                            Rcpp::Named("Binv") = Binv,
                            Rcpp::Named("Lp") = mat(chol(Binv)));
}

}  // namespace

// ---- matrix helpers and precision-factor draws ------------------------------

mat matinverse(mat A, mat B, mat C) {
  const mat F = A * B;
  const mat M = inv(C + B.t() * F);
  return A - F * M * F.t();
}

mat matinverse3(int Ti, double h, mat Wi, mat Dinv) {
  // Ti sizes the result: checked against Wi before anything is allocated
  checkcount_(Ti, "Ti");
  if (static_cast<uword>(Ti) != Wi.n_rows)
    Rcpp::stop("Ti must equal the number of rows of Wi (%u), not %d", Wi.n_rows, Ti);
  const mat A = h * Wi;
  const mat M = inv(Dinv + Wi.t() * A);
  const mat P = A * M * A.t();
  // a Ti that is not rows(Wi) fails here, before the diagonal is replaced
  const vec g = h * ones_(Ti) - P.diag();
  mat V = -P;
  V.diag() = g;
  // the averaging makes the result exactly symmetric, whatever the rounding
  return 0.5 * (V + V.t());
}

vec rmvn0_(const mat& R, int q) { return solve(trimatu(R), rndn_(q)); }

vec rmvn0(mat R) { return rmvn0_(R, static_cast<int>(R.n_rows)); }

vec rmvn(vec mu, mat R) {
  return mu + rmvn0_(R, static_cast<int>(mu.n_elem));
}

vec vechlog(mat A) {
  const uword q = A.n_rows;
  vec out = vech_(std::move(A));
  for (uword i = 0; i < q; ++i) out(diagpos(i)) = std::log(out(diagpos(i)));
  return out;
}

mat xpndlowexp(vec v) {
  mat L = xpndlow_(std::move(v));
  L.diag() = exp(L.diag());
  return L;
}

// ---- random-effect draws and likelihoods ------------------------------------

Rcpp::List bipanelgen(vec y, int n, mat X, int k, mat W, int q, ivec T,
                      vec beta, double s2, mat Dinv) {
  return drawpanel(y, n, X, W, q, T, beta, vec{s2}, false, Dinv);
}

Rcpp::List bihetpanelgen(vec y, int n, mat X, int k, mat W, int q, ivec T,
                         vec beta, vec s2, mat Dinv) {
  return drawpanel(y, n, X, W, q, T, beta, s2, true, Dinv);
}

mat bipanelgen_(const vec& y, int n, const mat& X, int k, const mat& W, int q,
                const ivec& T, const vec& beta, double s2, const mat& Dinv,
                vec& Wb) {
  const vec r = y - X * beta;
  mat Br(nonnegative(q, "q"), nonnegative(n, "n"), fill::zeros);
  groups g(T);
  for (int i = 0; i < n; ++i) {
    uword a, b;
    g.next(i, a, b);
    const mat Wi = W.rows(a, b);
    const mat A = Dinv + (Wi.t() * (1.0 / s2)) * Wi;
    const vec m = solve(A, (Wi.t() * r.rows(a, b)) * (1.0 / s2));
    const vec bi = rndmvn1_(m, A);
    Br.col(i) = bi;
    Wb.rows(a, b) = Wi * bi;
  }
  return Br;
}

double likpanelg(vec y, int n, mat X, int k, mat W, int q, ivec T, vec beta,
                 double s2, mat Dinv) {
  checkpanelrows(y, X, W);
  // an NA n would otherwise pass for no individuals and a log-likelihood of 0
  if (nonnegative(n, "n") == 0) return 0.0;
  return likpanel(y, n, X, W, T, beta, s2, Dinv);
}

double likpanelgformax(vec theta, vec y, int n, mat X, int k, mat W, int q,
                       ivec T) {
  checkpanelrows(y, X, W);
  // the positions in theta are formed unsigned from checked counts: an NA or
  // huge k or q must not overflow int arithmetic; a k of 0 still reaches
  // the bounds check of rows()
  const uword uk = static_cast<uword>(nonnegative(k, "k"));
  const uword uq = static_cast<uword>(nonnegative(q, "q"));
  nonnegative(n, "n");
  const vec beta = theta.rows(0, uk - 1);
  const double s2 = std::exp(theta(uk));
  const mat L = xpndlowexp(theta.rows(uk + 1, uk + uq * (uq + 1) / 2));
  const mat Dinv = inv(L * L.t());
  if (n == 0) return 0.0;
  return likpanel(y, n, X, W, T, beta, s2, Dinv);
}

// ---- coefficient updates ----------------------------------------------------

Rcpp::List betapanelupdate(vec y, int n, mat X, int k, mat W, int q, ivec T,
                           double s2, mat Dinv, mat B0ib0, mat B0inv) {
  return betapanel(y, n, X, k, W, T, vec{s2}, false, Dinv, B0ib0, B0inv);
}

Rcpp::List betahetpanelupdate(vec y, int n, mat X, int k, mat W, int q,
                              ivec T, vec s2, mat Dinv, mat B0ib0,
                              mat B0inv) {
  return betapanel(y, n, X, k, W, T, s2, true, Dinv, B0ib0, B0inv);
}

mat betapanelupdate_(const vec& y, int n, const mat& X, int k, const mat& W,
                     int q, const ivec& T, double s2, const mat& Dinv,
                     const mat& B0ib0, const mat& B0inv, vec& bhat,
                     mat& Bcov) {
  mat XVX, XVy;
  panelsums(y, n, X, k, W, T, vec{s2}, false, Dinv, true, XVX, XVy);
  const mat Binv = B0inv + XVX;
  Bcov = inv(Binv);
  bhat = Bcov * (B0ib0 + XVy);
  return Binv;
}
