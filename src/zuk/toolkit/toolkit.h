// Matrix and data toolkit: short column-oriented matrix functions, R-object
// converters, distribution functions through R's mathematics library and
// conversions between R lists and arrays of matrices.
//
// Every function takes its arguments by value (out-parameters are non-const
// references) and returns a new value; the result kind of each overload
// (general matrix, column, row or scalar) is part of its contract.
#ifndef ZUK_TOOLKIT_H
#define ZUK_TOOLKIT_H

#include "zuk/common.h"
#include <string>

// ---- R-object converters ---------------------------------------------------
// The same coercions and errors as the routines' argument conversions; the
// clone forms convert a deep duplicate of the object.
arma::mat rtoA_(SEXP x);
arma::mat rtoAclone_(SEXP x);
arma::vec rtoa_(SEXP x);
arma::vec rtoaclone_(SEXP x);
arma::ivec rtoai_(SEXP x);
arma::ivec rtoaiclone_(SEXP x);
arma::imat rtoAiclone_(SEXP x);
double rtodouble_(SEXP x);
// A number as R prints it in a message: NA, NaN, Inf and -Inf by R's names,
// anything else as printf's %g.
std::string fmtnum_(double x);

// ---- sizes -----------------------------------------------------------------
int rows_(arma::mat A);
int rows_(arma::vec x);
int rows_(arma::uvec x);
int rows_(arma::ivec x);
int cols_(arma::mat A);
int cols_(arma::vec x);

// ---- constant matrices -----------------------------------------------------
// ones_(n, 1) and ones_(1, k) are general matrices; ones_(n) is a column.
arma::mat ones_(int nr, int nc);
arma::vec ones_(int n);
arma::rowvec onesr_(int n);
arma::mat zeros_(int nr, int nc);
arma::vec zeros_(int n);
arma::rowvec zerosr_(int n);
arma::mat eye_(int n);
arma::cx_mat eyecx_(int n);
arma::mat repcol_(arma::vec x, int n);
arma::mat reprow_(arma::rowvec x, int n);

// ---- stacking --------------------------------------------------------------
// cbind_ puts operands side by side, rbind_ one above the other; a scalar
// takes part as a one-element column (rbind_) or row (cbind_).
arma::mat cbind_(arma::mat A, arma::mat B);
arma::mat cbind_(arma::vec x, arma::mat B);
arma::mat cbindvm_(arma::vec x, arma::mat B);
arma::mat cbindmv_(arma::mat A, arma::vec x);
arma::mat cbind_(arma::vec x, arma::vec z);
arma::mat cbindvv_(arma::vec x, arma::vec z);
arma::rowvec cbind_(arma::rowvec x, arma::rowvec z);
arma::rowvec cbind_(arma::rowvec x, double s);
arma::rowvec cbind_(double s, double t);
arma::mat rbind_(arma::mat A, arma::mat B);
arma::mat rbind_(arma::rowvec x, arma::rowvec z);
arma::vec rbind_(arma::vec x, arma::vec z);
arma::vec rbindvv_(arma::vec x, arma::vec z);
arma::vec rbind_(arma::vec x, double s);
arma::vec rbind_(double s, arma::vec x);
arma::vec rbind_(double s, double t);
arma::ivec rbind_(arma::ivec x, arma::ivec z);
arma::ivec rbind_(arma::ivec x, int s);
arma::ivec rbind_(int s, arma::ivec x);
arma::ivec rbind_(int s, int t);
arma::uvec rbind_(arma::uvec x, int s);
arma::mat blockdiag_(arma::mat A, arma::mat B);

// ---- diagonals and vectorisation -------------------------------------------
arma::vec diag_(arma::mat A);
arma::mat diagrv_(arma::mat A, arma::vec x);
arma::cx_mat diagrv_(arma::cx_mat A, arma::cx_vec x);
arma::vec vecc_(arma::mat A);
arma::vec vecc_(arma::vec x);
arma::vec vecr_(arma::mat A);

// ---- products, inverses, determinants and correlation ----------------------
arma::mat mult_(arma::mat A, arma::mat B);
arma::mat mult_(arma::mat A, arma::mat B, arma::mat C);
arma::mat multbpWsure_(arma::rowvec bp, arma::mat W);
double quadratic_(arma::vec x, arma::vec mu, arma::mat A);
arma::mat invpd_(arma::mat A);
// A - (A B)(C + B'A B)^-1 (A B)', the Woodbury form of (A^-1 + B C^-1 B')^-1.
arma::mat matinverse_(arma::mat A, arma::mat B, arma::mat C);
arma::mat corr_(arma::mat A, arma::mat B);
double lndet_(arma::mat A);
// log det of R R' (or R'R) from a triangular Cholesky factor R.
double lndet1_(arma::mat R);
arma::mat covtocorr_(arma::mat S, int d);
arma::vec solvea(arma::mat A, arma::vec b);

// ---- column summaries, sorting and lags ------------------------------------
// A matrix gives one value per column, returned as a column.
double sumc_(arma::vec x);
int sumc_(arma::ivec x);
arma::vec sumc_(arma::mat A);
arma::vec meanc_(arma::mat A);
arma::vec medianc_(arma::mat A);
double medianc_(arma::vec x);
arma::vec stdc_(arma::mat A);
double stdc1_(arma::vec x);
double maxc_(arma::vec x);
double maxc_(double a, double b);
int maxc_(arma::ivec x);
arma::vec maxc_(arma::mat A);
double minc_(arma::vec x);
int minc_(arma::ivec x);
arma::vec minc_(arma::mat A);
arma::vec cumsumc_(arma::vec x);
arma::mat cumsumc_(arma::mat A);
arma::mat prodc_(arma::mat A);
// Rows reordered so that column cn (1-based) ascends.
arma::mat sortc_(arma::mat A, int cn);
// P(i, lab(i) - 1) = 1: labels are 1-based.
arma::mat permutation_(arma::ivec lab);
arma::vec lag_(arma::vec x, int nlag);

// ---- half-vectorisation ----------------------------------------------------
arma::vec vech_(arma::mat A);
arma::mat xpnd_(arma::vec v);
arma::mat xpndlow_(arma::vec v);

// ---- log-gamma and distribution functions ----------------------------------
// Values from R's mathematics library: lower tail, probability scale.
double lngamma_(double x);
double lngamma(double x);
arma::vec lngammav_(arma::vec x);
arma::mat lngamma_(arma::mat X);
double lngammap_(arma::vec x);
double lnmgamma_(int p, double a);
double cdfn_(double x);
arma::vec cdfnv_(arma::vec x);
arma::mat cdfn_(arma::mat X);
double cdfninv_(double p);
arma::vec cdfninv_(arma::vec p);
arma::mat cdfninv_(arma::mat P);
double cdft_(double x, double nu);
arma::vec cdftv_(arma::vec x, double nu);
arma::mat cdft_(arma::mat X, double nu);
double cdftinv_(double p, double nu);
arma::vec cdftinv_(arma::vec p, double nu);
arma::mat cdftinv_(arma::mat P, double nu);

// ---- quantiles through R ---------------------------------------------------
// R's stats::quantile (default type), evaluated in the global environment;
// all but quantiles_ drop missing values.
double quantiles_(arma::vec x, double p);
arma::vec quantile_(arma::vec x, arma::vec p);
arma::mat quantilem_(arma::mat X, arma::vec p);
// nk x 2: the probability grid 0, 0.1 .. 0.9, 1 and the quantiles at it.
arma::mat quantile1_(const arma::vec& x, int nk);
arma::mat quantile1(const arma::vec& x, int nk);

// ---- sequences and grids ---------------------------------------------------
// seqa_/seqav_: n points from a to b, b exact; seqai_/seqaby_: start and step.
arma::mat seqa_(double a, double b, int n);
arma::vec seqav_(double a, double b, int n);
arma::ivec seqa_(int a, int b, int n);
arma::ivec seqai_(int a, int step, int n);
arma::vec seqaby_(double a, double step, int n);
arma::ivec seqaby_(int a, int step, int n);
// Cell boundaries from a to b, cells widened until they hold more than k of x.
arma::vec seqa1mixed0_(arma::vec x, double a, double b, int n, int k);

// ---- selection, searches and unique values ---------------------------------
// Elements (rows) whose test value z lies between a and b; 0-based positions
// selected go to ind.
arma::vec selif_(arma::vec x, arma::vec z, double a, double b, arma::uvec& ind);
arma::vec selifgtlt_(arma::vec x, arma::vec z, double a, double b, arma::uvec& ind);
arma::vec selifge_(arma::vec x, arma::vec z, double a, double b, arma::uvec& ind);
arma::vec selifgele_(arma::vec x, arma::vec z, double a, double b, arma::uvec& ind);
arma::mat selif_(arma::mat X, arma::vec z, double a, double b, arma::uvec& ind);
arma::mat selifge_(arma::mat X, arma::vec z, double a, double b, arma::uvec& ind);
arma::uvec findind_(arma::vec z, double a, double b);
arma::uvec findindge_(arma::vec z, double a, double b);
arma::uvec findnz_(arma::vec x);
arma::uvec findz_(arma::vec x);
arma::ivec maxindc_(arma::mat X);
arma::ivec minindc_(arma::mat X);
int maxindcc_(arma::vec x);
int minindcc_(arma::vec x);
// Ascending distinct values; labels are 1-based positions in the result.
arma::vec matuniq_(arma::vec x, arma::ivec& counts, arma::ivec& labels);
arma::vec matuniq_(arma::vec x, arma::vec& counts, arma::ivec& labels);
arma::ivec matuniq_(const arma::ivec& x, arma::vec& counts, arma::ivec& labels);
arma::vec uniquec_(arma::vec x, arma::vec& counts, arma::vec& sorted, arma::uvec& order);

// ---- least squares and reshaping -------------------------------------------
arma::vec ols_(arma::vec y, arma::mat X, double& s2, arma::vec& se);
arma::mat vectomatbyrow_(arma::vec v, int k);
arma::mat vectomatbycol_(arma::vec v, int k);
// SUR design stacked by observation from the equations' regressors side by side.
arma::mat suremat_(arma::mat X, arma::ivec k);

// ---- R lists and arrays of matrices ----------------------------------------
Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F);
Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F, Rcpp::CharacterVector names);
Rcpp::List makelistfrommatfieldwithnames_(arma::field<arma::mat> F, std::string prefix);
Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F);
Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F, Rcpp::CharacterVector names);
Rcpp::List makelistfromvecfieldwithnames_(arma::field<arma::vec> F, std::string prefix);
// Positions shifted to 1-based.
Rcpp::List makelistfromuvecfield_(arma::field<arma::uvec> F);
Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F);
Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F, Rcpp::CharacterVector names);
// One row of entries, positions unshifted.
Rcpp::List listfromuvecrowfield_(arma::field<arma::uvec> F);
arma::field<arma::mat> makematfieldfromlist_(SEXP L);
arma::mat blockdiagfromlist_(SEXP L);
arma::vec rbindfromvectorlist_(SEXP L);

// ---- groups of positions ---------------------------------------------------
arma::vec sortandrbindgivenuvecfield_(arma::vec x, arma::field<arma::uvec> G);
// g x 2: first and last row of each group when the groups are stacked.
arma::imat grouplowupprowind(arma::field<arma::uvec> G);
// One value per group spread over the group's rows lu(i, 0) .. lu(i, 1).
arma::vec xpnd_(arma::vec v, arma::imat lu);

// ---- annealing options record ----------------------------------------------
struct teskcsa {
  arma::vec v0, v1, v2, v3, v4;
  arma::mat M0, M1, M2, M3, M4;
  double sf = 0, trf = 0, it = 0, cs = 0, cs2 = 0, epsln = 0, sl = 0;
  int ns = 0, mr = 0, co = 0, printi = 0;
  arma::vec w0;
  arma::rowvec wr;
  arma::mat W0, W1;
  arma::vec w1, w2, w3;
  arma::mat W2;
};

teskcsa maketeskcsaoptfromlist_(Rcpp::List opt);

#endif
