// Random permutations by the Fisher-Yates shuffle and random blockings of the
// positions 0 .. n-1 into groups of random sizes and random membership.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace arma;

namespace {

inline uword position_(double U, uword k) {
  return static_cast<uword>(std::ceil(U * k)) - 1;
}

uword count_(int n, const char* who) {
  if (n < 0) Rcpp::stop("%s: negative count %d", who, n);
  return static_cast<uword>(n);
}

// The positions 0 .. n-1 in random order, drawn after the block starts.
uvec shuffled_(int n) { return rndper_(conv_to<uvec>::from(seqai_(0, 1, n))); }

}  // namespace

mat rndper_(mat X) {
  const uword n = X.n_rows;
  vec r(n);
  for (uword i = 0; i < n; ++i) r(i) = i + 1.0;
  mat Y = join_rows(r, X);
  for (uword a = n; a >= 1; --a) Y.swap_rows(position_(rndu_(1, 1)(0, 0), a), a - 1);
  return Y;
}

uvec rndper_(uvec x) {
  for (uword k = x.n_elem; k >= 2; --k) std::swap(x(position_(rndu_(), k)), x(k - 1));
  return x;
}

field<uvec> rndblocks_(int n, double p) {
  uvec flag(count_(n, "rndblocks_"));
  flag(0) = 1;
  for (uword i = 1; i < flag.n_elem; ++i) flag(i) = rndu_() < p ? 1 : 0;
  const uvec starts = find(flag == 1);
  const uvec perm = shuffled_(n);
  field<uvec> F(1, starts.n_elem);
  for (uword b = 0; b < starts.n_elem; ++b) {
    const uword end = b + 1 < starts.n_elem ? starts(b + 1) : perm.n_elem;
    F(0, b) = sort(perm.rows(starts(b), end - 1));
  }
  return F;
}

field<uvec> rndblock_(int n, double p) {
  std::vector<uword> starts{0};
  for (uword j = 1; j < count_(n, "rndblock_"); ++j)
    if (rndu_() < p) starts.push_back(j);
  starts.push_back(static_cast<uword>(n));
  const uvec perm = shuffled_(n);
  field<uvec> F(1, starts.size() - 1);
  for (uword b = 0; b + 1 < starts.size(); ++b)
    F(0, b) = perm.rows(starts[b], starts[b + 1] - 1);
  return F;
}

Rcpp::List rndblocks(int n, double p) {
  // an NA count arrives as the most negative int
  if (n == NA_INTEGER) Rcpp::stop("n must not be NA");
  // the generator's state held for all 2n uniforms, not written back after
  // each: at n = 1e7 that took half a minute, with no way to interrupt it
  const rngchain_ rng;
  field<uvec> F = rndblocks_(n, p);
  for (uword b = 0; b < F.n_cols; ++b) F(0, b) += 1;
  return listfromuvecrowfield_(F);
}
