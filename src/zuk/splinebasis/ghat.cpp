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
  // the function draws of a block in slices of draws, never all n x m at once
  const uword slice = 256;
  uword r = 0;
  for (uword j = 1; j < nb; ++j) {
    const mat& B = Bls(j);
    const uword e = r + uword(kf(j)) - 1;
    vec s1(n, fill::zeros), s2(n, fill::zeros);
    for (uword t = 0; t < m; t += slice) {
      checkinterrupt_();
      const uword te = std::min(m, t + slice) - 1;
      const mat G = B * draws.submat(r, t, e, te);
      s1 += sum(G, 1);
      s2 += sum(square(G), 1);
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
