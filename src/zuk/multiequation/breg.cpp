// Multivariate regression Y = X B + E: the coefficient full conditional in
// the column-major order of vec(B), its draw, the Wishart draw of the error
// precision and the Student-t scale-mixture weights.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace arma;

namespace {

// Writes P = B0inv + kron(Siginv, XtX) before solving, so that a failed
// solve leaves P for the caller and bhat empty.
void bregcond(const mat& XtY, const mat& XtX, const mat& Siginv,
              const vec& B0ib0, const mat& B0inv, mat& P, vec& bhat) {
  P = B0inv + kron(Siginv, XtX);
  const vec r = B0ib0 + vectorise(XtY * Siginv);
  if (!solve(bhat, P, r)) {
    bhat.reset();
    throw std::runtime_error("solve(): solution not found");
  }
}

}  // namespace

mat Bregupdate_(const mat& XtY, const mat& XtX, const mat& Siginv,
                const vec& B0ib0, const mat& B0inv, vec& bhat) {
  mat P;
  bregcond(XtY, XtX, Siginv, B0ib0, B0inv, P, bhat);
  return P;
}

mat Bregsim_(const mat& XtY, const mat& XtX, int k, int d, const mat& Siginv,
             const vec& B0ib0, const mat& B0inv, vec& beta, vec& bhat,
             mat& P) {
  bregcond(XtY, XtX, Siginv, B0ib0, B0inv, P, bhat);
  beta = rndmvn1_(bhat, P);
  // column-major: B(i, j) = beta[j k + i]; a beta of another length than
  // k d fills what it can and leaves the rest 0
  mat B = zeros_(k, d);
  std::copy_n(beta.begin(), std::min(B.n_elem, beta.n_elem), B.begin());
  return B;
}

mat Siginvmvrsim(const mat& Y, const mat& X, const mat& B, int n, double nu0,
                 const mat& R0inv, vec& vechS) {
  const mat E = Y - X * B;
  const mat S = E.t() * E;
  const mat V = inv(R0inv + S);
  vechS = vech_(S);
  return rndw_(n + nu0, V);
}

vec lammvrgen_(const mat& Y, int n, int d, const mat& X, const mat& B,
               const mat& Siginv, double nu) {
  const mat F = (Y - X * B).t();
  const vec q = sum(F % (Siginv * F), 0).t();
  const vec den = nu * ones_(n, 1) + q;
  // drawn after the sizes are checked, so that a size error draws nothing
  const vec c = rndc_(n, d + nu);
  return sqrt(c / den);
}

teskbreg Bregupdate3_(const vec& XtYv, const mat& XtX, int k,
                      const mat& Siginv, const vec& b0, const mat& H,
                      const mat& G) {
  const mat A = kron(G, H);
  teskbreg out;
  out.prec = A + kron(Siginv, XtX);
  const vec r = A * b0 + kron(Siginv, eye_(k)) * XtYv;
  out.mean = solve(out.prec, r);
  return out;
}

teskbreg Bregupdate1_(const vec& XtYv, const mat& XtX, int k,
                      const mat& Siginv, const vec& b0, double tau,
                      const vec& w0) {
  const vec w = tau * w0;
  teskbreg out;
  out.prec = kron(Siginv, XtX);
  out.prec.diag() = out.prec.diag() + w;
  const vec r = w % b0 + kron(Siginv, eye_(k)) * XtYv;
  out.mean = solve(out.prec, r);
  return out;
}
