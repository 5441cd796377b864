// SUR coefficient and error-precision blocks: the coefficient full
// conditional in its data layouts and its draw, the Wishart full conditional
// of the error precision, and the sufficient statistics handed to R code.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <algorithm>

using namespace arma;

namespace {

// Adds observation (yi, Xi) with weight w to both sums; X_i' Ominv serves both.
void addobs(const mat& Xi, const vec& yi, const mat& Ominv, double w,
            mat& XominvX, vec& Xominvy) {
  mat T = Xi.t() * Ominv;
  if (w != 1.0) T *= w;
  XominvX += T * Xi;
  Xominvy += T * yi;
}

// Sums over the first n observations of stacked data; without lam the
// weights are 1.
void sursums(const vec& y, int n, const mat& X, const mat& Ominv, int d,
             const vec* lam, mat& XominvX, vec& Xominvy) {
  // uword arithmetic: a negative d must reach the bounds checks, not wrap
  const uword ud = static_cast<uword>(d);
  for (int i = 0; i < n; ++i) {
    const uword r0 = static_cast<uword>(i) * ud, r1 = r0 + ud - 1;
    const double w = lam ? (*lam)(i) : 1.0;
    addobs(X.rows(r0, r1), y.rows(r0, r1), Ominv, w, XominvX, Xominvy);
  }
}

// Full conditional from the sums, with the inverse (stacked layouts).
mat surcondinv(const mat& B0inv, const mat& XominvX, const mat& rhs,
               vec& bmean, mat& B1inv) {
  mat P = B0inv + XominvX;
  P = 0.5 * (P + P.t());
  B1inv = inv_sympd(P);
  bmean = solve(P, rhs);
  return P;
}

// Full conditional from the sums, without an inverse (array and
// cross-product layouts, which serve the chains).
mat surcondsolve(const mat& B0inv, const mat& XominvX, const vec& rhs,
                 vec& bmean) {
  mat P = B0inv + XominvX;
  P = 0.5 * (P + P.t());
  bmean = solve(P, rhs, solve_opts::likely_sympd);
  return P;
}

// Residuals as the d x n matrix with one column per observation: surplus
// entries are dropped, missing ones are zero.
mat resmat(const vec& e, int n, int d) { return reshape(e, d, n); }

// The counts of the R bodies, before anything is sized by them: an NA
// arrives as the most negative int, and an n d beyond the data would reshape
// the residuals into a matrix of up to billions of columns of zeros (with
// n = 0, a d beyond the data would still size a d x d result).
void checkstacked(int n, int d, uword len) {
  checkcount_(n, "n");
  checkcount_(d, "d", 1);
  const long long nd = static_cast<long long>(n) * d;
  if (nd > static_cast<long long>(len))
    Rcpp::stop("n d (%lld) must not exceed the length of y (%u)", nd, len);
  if (static_cast<uword>(d) > std::max<uword>(len, 1))
    Rcpp::stop("d (%d) must not exceed the length of y (%u)", d, len);
}

// The sums are k x k: k must be the number of columns of X, whatever n is.
void checksums(int n, const mat& X, int k, int d) {
  checkcount_(n, "n");
  checkcount_(d, "d", 1);
  checkcount_(k, "k");
  if (static_cast<uword>(k) != X.n_cols)
    Rcpp::stop("k must equal the number of columns of X (%u), not %d", X.n_cols, k);
}

}  // namespace

mat betasureupdate_(const vec& y, int n, const mat& X, int k, const mat& Ominv,
                    int d, const vec& B0ib0, const mat& B0inv, vec& bmean,
                    mat& B1inv) {
  if (d == 1) {
    const double omega = 1.0 / (1.0 / Ominv(0, 0));
    mat P = B0inv + omega * (X.t() * X);
    B1inv = inv_sympd(P);
    bmean = B1inv * (B0ib0 + omega * (X.t() * y));
    return P;
  }
  mat XominvX(k, k, fill::zeros);
  vec Xominvy(k, fill::zeros);
  sursums(y, n, X, Ominv, d, nullptr, XominvX, Xominvy);
  return surcondinv(B0inv, XominvX, B0ib0 + Xominvy, bmean, B1inv);
}

mat betasuretupdate_(const vec& y, int n, const mat& X, int k,
                     const mat& Ominv, int d, const vec& sqrtlam,
                     const vec& B0ib0, const mat& B0inv, vec& bmean,
                     mat& B1inv) {
  const vec lam = square(sqrtlam);
  mat XominvX(k, k, fill::zeros);
  vec Xominvy(k, fill::zeros);
  sursums(y, n, X, Ominv, d, &lam, XominvX, Xominvy);
  return surcondinv(B0inv, XominvX, B0ib0 + Xominvy, bmean, B1inv);
}

mat betasureupdatef_(const field<vec>& yf, int n, const field<mat>& Xf, int k,
                     const mat& Ominv, int d, const vec& B0ib0,
                     const mat& B0inv, const mat& XominvX0,
                     const vec& Xominvy0, vec& bmean) {
  if (d == 1) {
    const double omega = 1.0 / (1.0 / Ominv(0, 0));
    mat XtX(size(B0inv), fill::zeros);
    vec Xty(B0ib0.n_elem, fill::zeros);
    for (int i = 0; i < n; ++i) {
      XtX += Xf(i).t() * Xf(i);
      Xty += Xf(i).t() * yf(i);
    }
    mat P = B0inv + omega * XtX;
    bmean = inv_sympd(P) * (B0ib0 + omega * Xty);
    return P;
  }
  mat XominvX = XominvX0;
  vec Xominvy = Xominvy0;
  for (int i = 0; i < n; ++i) addobs(Xf(i), yf(i), Ominv, 1.0, XominvX, Xominvy);
  return surcondsolve(B0inv, XominvX, B0ib0 + Xominvy, bmean);
}

mat betasureupdatez_(const vec& y, int n, const sp_mat& X, const mat& Ominv,
                     const mat& B0ib0, const mat& B0inv, vec& bmean,
                     mat& B1inv) {
  // The stacked precision kron(Ominv, I_n) has block (a, b) = Ominv(a, b) I_n,
  // so X' W X = sum_a X_a' (sum_b Ominv(a, b) X_b) over the equation blocks
  // X_a of X: the nd x nd matrix is never formed.
  const uword d = Ominv.n_rows;
  const uword un = n < 0 ? 0 : static_cast<uword>(n);
  if (n < 0 || Ominv.n_cols != d || X.n_rows != un * d || y.n_elem != un * d)
    Rcpp::stop("betasureupdatez_: Ominv must be square of order d, and y and "
               "the rows of X must number n d = %d x %d (got %d and %d)",
               n, d, y.n_elem, X.n_rows);
  const uword k = X.n_cols;
  // column a of Wy is sum_b Ominv(a, b) y_b
  const mat Wy = reshape(y, un, d) * Ominv.t();
  mat XominvX(k, k, fill::zeros);
  vec Xominvy(k, fill::zeros);
  for (uword a = 0; a < d && un > 0; ++a) {
    const sp_mat Xa = X.rows(a * un, a * un + un - 1);
    sp_mat WXa(un, k);
    for (uword b = 0; b < d; ++b)
      if (Ominv(a, b) != 0.0) WXa += Ominv(a, b) * sp_mat(X.rows(b * un, b * un + un - 1));
    XominvX += mat(Xa.t() * WXa);
    Xominvy += Xa.t() * vec(Wy.col(a));
  }
  return surcondinv(B0inv, XominvX, B0ib0 + Xominvy, bmean, B1inv);
}

vec betasuregen_(const vec& y, int n, const mat& X, int k, const mat& Ominv,
                 int d, const mat& B0ib0, const mat& B0inv, const vec& betastar,
                 int flag, vec& bmean, mat& B1inv, mat& B1, double& lord) {
  const vec b = B0ib0;
  B1 = betasureupdate_(y, n, X, k, Ominv, d, b, B0inv, bmean, B1inv);
  const vec draw = rndmvn1_(bmean, B1);
  lord = flag == 1 ? pdfmvn1_(betastar, bmean, B1) : 0.0;
  return draw;
}

void sureqs_(const vec& y, int n, const mat& X, int d, field<mat>& Xe,
             field<vec>& ye) {
  const uword ud = static_cast<uword>(d), un = n < 0 ? 0 : static_cast<uword>(n);
  Xe.set_size(ud);
  ye.set_size(ud);
  for (uword a = 0; a < ud; ++a) {
    uvec rows(un);
    for (uword i = 0; i < un; ++i) rows(i) = i * ud + a;
    Xe(a) = X.rows(rows);
    ye(a) = y.elem(rows);
  }
}

mat surcross_(const vec& y, int n, const mat& X, int d, mat& Xy) {
  field<mat> Xe;
  field<vec> ye;
  sureqs_(y, n, X, d, Xe, ye);
  const uword ud = Xe.n_elem, k = X.n_cols;
  mat XX(k * k, ud * ud);
  Xy.set_size(k, ud * ud);
  for (uword b = 0; b < ud; ++b)
    for (uword a = 0; a < ud; ++a) {
      XX.col(a + b * ud) = vectorise(Xe(a).t() * Xe(b));
      Xy.col(a + b * ud) = Xe(a).t() * ye(b);
    }
  return XX;
}

mat betasureupdatem_(const mat& XX, const mat& Xy, const mat& Ominv,
                     const vec& B0ib0, const mat& B0inv, vec& bmean) {
  const vec w = vectorise(Ominv);
  const mat XominvX = reshape(XX * w, Xy.n_rows, Xy.n_rows);
  return surcondsolve(B0inv, XominvX, B0ib0 + Xy * w, bmean);
}

mat ominvsureupdate_(const vec& y, int n, const mat& X, int k, vec beta, int d,
                     double nu0, mat R0inv, double& nu1, vec& vechS) {
  const vec e = y - X * beta;
  mat S;
  if (d == 1) {
    S = mat(1, 1, fill::value(dot(e, e)));
  } else {
    const mat E = resmat(e, n, d);
    S = E * E.t();
  }
  return ominvsurecond_(S, n, nu0, R0inv, nu1, vechS);
}

mat ominvsurecond_(const mat& S, int n, double nu0, const mat& R0inv,
                   double& nu1, vec& vechS) {
  // written before the inverse, which may fail
  vechS = vech_(S);
  nu1 = static_cast<double>(n) + nu0;
  return inv_sympd(R0inv + S);
}

mat ominvsuretupdate_(const vec& y, int n, const mat& X, int k, vec beta,
                      int d, vec sqrtlam, double nu0, mat R0inv, double& nu1,
                      vec& vechS) {
  const vec e = y - X * beta;
  mat A;
  if (d == 1) {
    A = (e % sqrtlam).t();
  } else {
    A = resmat(e, n, d);
    A.each_row() %= sqrtlam.t();
  }
  return ominvsurecond_(A * A.t(), n, nu0, R0inv, nu1, vechS);
}

Rcpp::List betasuresum(vec y, int n, mat X, int k, mat Ominv, int d) {
  checksums(n, X, k, d);
  mat XominvX(k, k, fill::zeros);
  vec Xominvy(k, fill::zeros);
  sursums(y, n, X, Ominv, d, nullptr, XominvX, Xominvy);
  return Rcpp::List::create(Rcpp::Named("XominvX") = XominvX,
                            Rcpp::Named("Xominvy") = Xominvy);
}

Rcpp::List betasuretsum(vec y, int n, mat X, int k, mat Ominv, vec lam, int d) {
  checksums(n, X, k, d);
  mat XominvX(k, k, fill::zeros);
  vec Xominvy(k, fill::zeros);
  sursums(y, n, X, Ominv, d, &lam, XominvX, Xominvy);
  return Rcpp::List::create(Rcpp::Named("XominvX") = XominvX,
                            Rcpp::Named("Xominvy") = Xominvy);
}

Rcpp::List lamsuretupdate(vec y, int n, int d, vec xb, mat Ominv, double nu) {
  checkstacked(n, d, y.n_elem);
  const mat E = resmat(y - xb, n, d);
  const vec q = sum(E % (Ominv * E), 0).t();
  const vec d1 = (nu * vec(E.n_cols, fill::ones) + q) / 2.0;
  return Rcpp::List::create(Rcpp::Named("nu1") = (d + nu) / 2.0,
                            Rcpp::Named("d1") = d1);
}

mat ominvsureupdate(vec y, int n, int d, vec xb) {
  checkstacked(n, d, y.n_elem);
  const mat E = resmat(y - xb, n, d);
  return E * E.t();
}

mat ominvsuretupdate(vec y, int n, int d, vec xb, vec lam) {
  checkstacked(n, d, y.n_elem);
  mat E = resmat(y - xb, n, d);
  const vec v = sqrt(lam);
  E = (v * rowvec(E.n_rows, fill::ones)).t() % E;
  return E * E.t();
}
