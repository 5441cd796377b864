#include "zuk/common.h"
// Posterior means and standard deviations of the additive functions at the
// observations, from the retained coefficient draws.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include <algorithm>

using namespace arma;

mat calculateghatgsd_(field<mat> Bls, ivec kf, mat betam, int n, mat& gsd) {
  const uword nb = kf.n_elem;
  const uword k0 = kf(0);
  const uword k = accu(kf);
  const uword q = nb - 1;
  const mat draws = betam.rows(k0, k - 1);
  const uword m = draws.n_cols;
  mat ghat(n, q, fill::zeros);
  gsd.zeros(n, q);
  // The function draws of a block in slices of draws, never all n x m at
  // once, and a slice in blocks of rows: at a million observations a whole
  // slice is two gigabytes, seconds to form. A row's draws and their sums come
  // out the same whatever rows share its block; the last block takes the
  // remainder, so that no block is the single row that the matrix library
  // multiplies by another route.
  const uword slice = 256, rows = 4096;
  uword r = 0;
  for (uword j = 1; j < nb; ++j) {
    const mat& B = Bls(j);
    const uword e = r + uword(kf(j)) - 1;
    vec s1(n, fill::zeros), s2(n, fill::zeros);
    if (B.n_rows != s1.n_elem)
      Rcpp::stop("the basis of block %d has %d rows for %d observations",
                 int(j), int(B.n_rows), n);
    for (uword t = 0; t < m; t += slice) {
      const uword te = std::min(m, t + slice) - 1;
      const mat D = draws.submat(r, t, e, te);
      for (uword a = 0, b; a < B.n_rows; a = b) {
        checkinterrupt_();
        b = B.n_rows - a < 2 * rows ? B.n_rows : a + rows;
        const mat G = B.rows(a, b - 1) * D;
        s1.rows(a, b - 1) += sum(G, 1);
        s2.rows(a, b - 1) += sum(square(G), 1);
      }
    }
    s1 /= double(m);
    s2 /= double(m);
    ghat.col(j - 1) = s1;
    // a mean of squares minus a squared mean can round below zero where every
    // draw gives the same value
    gsd.col(j - 1) = sqrt(clamp(s2 - square(s1), 0.0, datum::inf));
    r = e + 1;
  }
  return ghat;
}
