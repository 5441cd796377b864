#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

using namespace arma;

namespace {

// R's own quantile function, as the attached stats package binds it; fails
// with Rcpp's conversion error when stats is not on the search path.
Rcpp::Function statsquantile() {
  Rcpp::Environment stats("package:stats");
  return stats["quantile"];
}

// One evaluation in the global environment: errors of R come back as
// Rcpp::eval_error ("Evaluation error: ..."), interrupts as interrupts.
vec rquantile(const Rcpp::Function& q, const vec& x, const vec& p, bool narm) {
  SEXP r = narm ? q(x, Rcpp::Named("probs") = p, Rcpp::Named("na.rm") = 1)
                : q(x, Rcpp::Named("probs") = p);
  return Rcpp::as<vec>(r);
}

}  // namespace

double quantiles_(vec x, double p) {
  vec r = rquantile(statsquantile(), x, vec{p}, false);
  return r(0);
}

vec quantile_(vec x, vec p) { return rquantile(statsquantile(), x, p, true); }

mat quantilem_(mat X, vec p) {
  Rcpp::Function q = statsquantile();
  mat out(X.n_cols, p.n_elem, fill::zeros);
  for (uword j = 0; j < X.n_cols; ++j) out.row(j) = rquantile(q, X.col(j), p, true).t();
  return out;
}

mat quantile1_(const vec& x, int nk) {
  // nk = 2 leaves no room for the interior points and fails in the library's
  // bounds check below; smaller counts are refused before anything is built.
  if (nk < 2) Rcpp::stop("the quantile grid needs at least 3 points, not %i", nk);
  vec g(nk, fill::zeros);
  vec inner = seqav_(0.1, 0.9, nk - 2);
  g.rows(1, nk - 2) = inner;
  g(nk - 1) = 1.0;
  return join_rows(g, rquantile(statsquantile(), x, g, true));
}

mat quantile1(const vec& x, int nk) {
  // an NA count arrives as the most negative int
  if (nk == NA_INTEGER) Rcpp::stop("nk must not be NA");
  return quantile1_(x, nk);
}
