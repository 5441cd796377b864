#include "zuk/common.h"
// The single-index model y = V0 b + g(x1 + X atil) + e: its design at a given
// index, the model linearised in atil, and the least-squares fit that
// alternates between the two.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

using namespace arma;

namespace {

// The normal equations of a pass; a singular system means the design (or the
// linearised one) has lost rank, and an approximate solution would pass for a
// fit.
vec solvenormal(const mat& A, const vec& b) {
  vec x;
  if (!solve(x, A, b, solve_opts::no_approx))
    Rcpp::stop("matrix multiplication: problem with matrix inverse; suggest "
               "to use solve() instead");
  return x;
}

}  // namespace

void sidchecks_(const vec& y, const mat& V0, const vec& x1, const mat& X,
                const ivec& K) {
  // with four knots or fewer the index enters as one linear column, without
  // the derivative basis that the index update needs
  if (K.n_elem == 0)
    Rcpp::stop("K must give the number of knots of the spline on the index "
               "(K is empty)");
  if (K(0) == NA_INTEGER) Rcpp::stop("K(0) must not be NA");
  if (K(0) < 5)
    Rcpp::stop("K(0), the number of knots of the spline on the index, must be "
               "at least 5 (got %d)", K(0));
  checkfinite_(y, "y");
  checkfinite_(V0, "V0");
  checkfinite_(x1, "x1");
  checkfinite_(X, "X");
  const uword n = y.n_elem;
  if (V0.n_cols == 0) Rcpp::stop("V0 must have at least one column");
  if (X.n_cols == 0)
    Rcpp::stop("X must have at least one column: the index needs a free "
               "coefficient");
  const struct { uword rows; const char* name; } per[] = {
      {V0.n_rows, "V0"}, {x1.n_elem, "x1"}, {X.n_rows, "X"}};
  for (const auto& a : per)
    if (a.rows != n)
      Rcpp::stop("%s must have one row per element of y (%d rows, %d "
                 "elements)", a.name, int(a.rows), int(n));
}

teskreg makeBwasingleind_(mat V0, mat Xind, vec atil, ivec K, vec mu0) {
  const vec a = join_cols(vec{1.0}, atil);
  mat w = Xind * a;
  return makebasisdatOU_(std::move(V0), std::move(w), std::move(K),
                         std::move(mu0));
}

void sidlinearise_(const vec& y, const mat& X, const teskreg& dat,
                   const vec& theta, uword p, const vec& atil, mat& Ztil,
                   vec& ytil) {
  const mat& Bw = dat.Bw;
  // the spline columns must be there for the coefficients to belong to them
  (void)Bw.cols(p, theta.n_elem - 1);
  // the slope of the current function at every index value
  const vec slope = dat.DBls(0) * theta.rows(p, theta.n_elem - 1);
  Ztil = X.each_col() % slope;
  ytil = y - Bw * theta + Ztil * atil;
}

Rcpp::List regsingleind_(vec y, mat V0, vec x1, mat X, ivec K) {
  sidchecks_(y, V0, x1, X, K);
  const uword K0 = uword(K(0));
  const uword n = y.n_elem;
  const uword p = V0.n_cols;
  const uword q = X.n_cols;
  const vec mu0(p + 2, fill::zeros);
  vec atil(q);
  atil.fill(0.1);
  const mat Xind = join_rows(x1, X);

  teskreg dat;
  vec theta, ytil;
  mat Ztil;
  knotscale_ scale;
  // a fixed number of passes, the same for every data set
  for (int pass = 0; pass < 20; ++pass) {
    checkinterrupt_();
    dat = makeBwasingleind_(V0, Xind, atil, K, mu0);
    scale.add(dat);
    const mat& Bw = dat.Bw;
    // a pass over a million observations takes seconds: its steps look for
    // an interrupt, and so does the design's construction
    checkinterrupt_();
    theta = solvenormal(Bw.t() * Bw, Bw.t() * y);
    checkinterrupt_();
    sidlinearise_(y, X, dat, theta, p, atil, Ztil, ytil);
    checkinterrupt_();
    atil = solvenormal(Ztil.t() * Ztil, Ztil.t() * ytil);
  }

  dat = makeBwasingleind_(V0, Xind, atil, K, mu0);
  scale.add(dat);
  const mat& Bw = dat.Bw;
  const vec etil = ytil - Ztil * atil;
  const mat Va = inv(Ztil.t() * Ztil) * (dot(etil, etil) / double(n));
  const vec e = y - Bw * theta;
  const mat Vb = inv(Bw.t() * Bw) * (dot(e, e) / double(n));
  const vec wa = x1 + X * atil;
  // the first of the smallest index values
  uword kmin = 0;
  double low = datum::inf;
  for (uword i = 0; i < n; ++i)
    if (wa(i) < low) {
      low = wa(i);
      kmin = i;
    }
  const vec gvec = Bw.cols(p, p + K0 - 2) * theta.rows(p, p + K0 - 2);

  Rcpp::List out;
  out["beta"] = theta;
  out["atil"] = atil;
  out["Vb"] = Vb;
  out["Va"] = Va;
  out["etil"] = etil;
  out["ytil"] = ytil;
  out["Ztil"] = Ztil;
  out["Bw"] = Bw;
  out["wa"] = wa;
  out["gvec"] = gvec;
  out["g0"] = gvec(kmin);
  scale.warn();
  return out;
}
