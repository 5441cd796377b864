#include "zuk/common.h"
// The smoothness parameters of the additive prior: block j's precision is
// lambda_j P_j with lambda_j = lambdastar_j / c_j.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include <cmath>

using namespace arma;

mat makeB0inv_(mat A0inv, vec lambda, ivec kf, int k, int nblocks) {
  // the sum is the library's size check that A0inv is k x k
  mat R = A0inv + mat(k, k, fill::zeros);
  uword o = 0;
  for (int j = 0; j < nblocks; ++j) {
    const uword e = o + uword(kf(j)) - 1;
    R.submat(o, o, e, e) = lambda(j) * A0inv.submat(o, o, e, e);
    o = e + 1;
  }
  return R;
}

vec lamstgen_(vec beta, field<vec> beta0rls, field<mat> L0pls, ivec kf,
              vec lamstv0, vec lamstd0, int nblocks, vec c, vec& nu1, vec& d1,
              vec& lambda) {
  vec lamst(nblocks);
  uword o = 0;
  for (int j = 0; j < nblocks; ++j) {
    const uword e = o + uword(kf(j)) - 1;
    // u'u is the block's prior quadratic form at unit smoothness over c_j
    const vec u = (L0pls(j) * (beta.rows(o, e) - beta0rls(j))) / std::sqrt(c(j));
    double v1 = 0.0, dd1 = 0.0;
    const double l = tau2reggen_(u, kf(j), lamstv0(j), lamstd0(j), v1, dd1);
    lamst(j) = l;
    lambda(j) = l / c(j);
    nu1(j) = v1;
    d1(j) = dd1;
    o = e + 1;
  }
  return lamst;
}
