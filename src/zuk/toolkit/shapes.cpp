#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

namespace {

// A negative count would wrap to an unsigned size of about four billion and
// try to fill that much memory; refuse it before the library allocates.
uword count(int n) {
  if (n < 0) Rcpp::stop("size must be non-negative, not %i", n);
  return static_cast<uword>(n);
}

}  // namespace

int rows_(mat A) { return A.n_rows; }
int rows_(vec x) { return x.n_elem; }
int rows_(uvec x) { return x.n_elem; }
int rows_(ivec x) { return x.n_elem; }
int cols_(mat A) { return A.n_cols; }
int cols_(vec) { return 1; }

mat ones_(int nr, int nc) { return mat(count(nr), count(nc), fill::ones); }
vec ones_(int n) { return vec(count(n), fill::ones); }
rowvec onesr_(int n) { return rowvec(count(n), fill::ones); }
mat zeros_(int nr, int nc) { return mat(count(nr), count(nc), fill::zeros); }
vec zeros_(int n) { return vec(count(n), fill::zeros); }
rowvec zerosr_(int n) { return rowvec(count(n), fill::zeros); }
mat eye_(int n) { return mat(count(n), count(n), fill::eye); }
cx_mat eyecx_(int n) { return cx_mat(count(n), count(n), fill::eye); }

// Products with ones copy every element exactly (each is multiplied by 1 once).
mat repcol_(vec x, int n) { return x * rowvec(count(n), fill::ones); }
mat reprow_(rowvec x, int n) { return vec(count(n), fill::ones) * x; }

mat cbind_(mat A, mat B) { return join_rows(A, B); }
mat cbind_(vec x, mat B) { return join_rows(x, B); }
mat cbindvm_(vec x, mat B) { return join_rows(x, B); }
mat cbindmv_(mat A, vec x) { return join_rows(A, x); }
mat cbind_(vec x, vec z) { return join_rows(x, z); }
mat cbindvv_(vec x, vec z) { return join_rows(x, z); }
rowvec cbind_(rowvec x, rowvec z) { return join_rows(x, z); }
rowvec cbind_(rowvec x, double s) { return join_rows(x, rowvec{s}); }
rowvec cbind_(double s, double t) { return rowvec{s, t}; }

mat rbind_(mat A, mat B) { return join_cols(A, B); }
mat rbind_(rowvec x, rowvec z) { return join_cols(x, z); }
vec rbind_(vec x, vec z) { return join_cols(x, z); }
vec rbindvv_(vec x, vec z) { return join_cols(x, z); }
vec rbind_(vec x, double s) { return join_cols(x, vec{s}); }
vec rbind_(double s, vec x) { return join_cols(vec{s}, x); }
vec rbind_(double s, double t) { return vec{s, t}; }
ivec rbind_(ivec x, ivec z) { return join_cols(x, z); }
ivec rbind_(ivec x, int s) { return join_cols(x, ivec{s}); }
ivec rbind_(int s, ivec x) { return join_cols(ivec{s}, x); }
ivec rbind_(int s, int t) { return ivec{s, t}; }
// Two's complement: -1 becomes the largest unsigned position.
uvec rbind_(uvec x, int s) { return join_cols(x, uvec{static_cast<uword>(s)}); }

mat blockdiag_(mat A, mat B) {
  mat out(A.n_rows + B.n_rows, A.n_cols + B.n_cols, fill::zeros);
  // Addressed as closed ranges so that an empty block fails in the library's
  // bounds check rather than being silently dropped.
  out.submat(0, 0, A.n_rows - 1, A.n_cols - 1) = A;
  out.submat(A.n_rows, A.n_cols, out.n_rows - 1, out.n_cols - 1) = B;
  return out;
}

vec diag_(mat A) { return A.diag(); }

mat diagrv_(mat A, vec x) {
  A.diag() = x;
  return A;
}

cx_mat diagrv_(cx_mat A, cx_vec x) {
  A.diag() = x;
  return A;
}

vec vecc_(mat A) { return vectorise(A); }
vec vecc_(vec x) { return x; }
vec vecr_(mat A) { return vectorise(A.t()); }
