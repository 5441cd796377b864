#include "zuk/common.h"
// The additive design [V0, B_1, .., B_q] and its block-diagonal
// Ornstein-Uhlenbeck smoothness prior at unit smoothness.
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
// not included by Rcpp itself where its own unwind protection is off
#include <Rcpp/unwindProtect.h>
#include <algorithm>

using namespace arma;

namespace {

// Spline blocks ask for more than four knots; fewer enter linearly.
bool isspline(int K) { return K > 4; }

// Arguments the design cannot be built on, refused before any work: without
// these checks they surface as bounds errors far from their cause, or not at
// all (an NA knot count silently makes a linear block).
void checkdesign(const mat& V0, const mat& W, const ivec& K, const vec& mu0) {
  const uword q = W.n_cols;
  // block 0 takes its prior means from the front of mu0 and has a smoothness
  // parameter of its own, so it cannot be empty
  if (V0.n_cols == 0) Rcpp::stop("V0 must have at least one column");
  checkfinite_(V0, "V0");
  checkfinite_(W, "W");
  // a missing prior mean would make every ordinate NaN, or stop a
  // factorisation deep in a chain
  checkfinite_(mu0, "mu0");
  if (K.n_elem < q)
    Rcpp::stop("K must give the number of knots of each of the %d columns of "
               "W (got %d entries)", int(q), int(K.n_elem));
  if (q > 0 && W.n_rows != V0.n_rows)
    Rcpp::stop("W and V0 must have the same number of rows (got %d and %d)",
               int(W.n_rows), int(V0.n_rows));
  uword need = V0.n_cols;
  for (uword j = 0; j < q; ++j) {
    if (K(j) == NA_INTEGER) Rcpp::stop("K must not be NA");
    // more spline coefficients than observations leave B'B singular, and the
    // dense K x K slope system of a huge K would run for hours before saying so
    if (isspline(K(j)) && uword(K(j)) - 1 > W.n_rows)
      Rcpp::stop("K asks for %d knots for column %d of W, but a spline on %d "
                 "observations can have at most %d", K(j), int(j + 1),
                 int(W.n_rows), int(W.n_rows) + 1);
    need += isspline(K(j)) ? 2 : 1;
  }
  if (mu0.n_elem < need)
    Rcpp::stop("mu0 must have at least %d entries (one per column of V0, two "
               "per spline block, one per linear block), got %d",
               int(need), int(mu0.n_elem));
}

// Equal quantiles (a covariate with few distinct values) give a zero knot
// spacing, and with it infinite entries in the design and the prior.
void checkknots(const mat& q, uword j) {
  for (uword r = 1; r < q.n_rows; ++r)
    if (!(q(r, 1) > q(r - 1, 1)))
      Rcpp::stop("column %d of W has tied knots: its quantiles at "
                 "probabilities %s and %s are both %s; ask for fewer knots or "
                 "enter it linearly (K <= 4)",
                 int(j + 1), fmtnum_(q(r - 1, 0)), fmtnum_(q(r, 0)),
                 fmtnum_(q(r, 1)));
}

// Run under R's unwind protection (knotscale_::warn). The message belongs to
// the caller: a warning that leaves by a jump skips this frame, so nothing
// here may own memory. The routine's draws sit in the generator, ahead of
// .Random.seed, until its scope closes; a handler of the warning may draw or
// reseed, so the state goes back to R before it runs and is read again after.
SEXP raisescale(void* message) {
  PutRNGstate();
  Rf_warning("%s", static_cast<const std::string*>(message)->c_str());
  GetRNGstate();
  return R_NilValue;
}

}  // namespace

teskreg makebasisdatOU_(mat V0, mat W, ivec K, vec mu0) {
  checkdesign(V0, W, K, mu0);
  const uword n = W.n_rows;
  const uword p = V0.n_cols;
  const uword q = W.n_cols;

  teskreg out;
  out.Bls.set_size(q + 1);
  out.DBls.set_size(q);
  out.beta0rls.set_size(q + 1);
  out.A0ls.set_size(q + 1);
  out.A0invls.set_size(q + 1);
  out.Kls.set_size(q);
  out.L0pls.set_size(q + 1);
  out.kf.set_size(q + 1);

  // block 0: the full cross-product of the linear covariates
  const mat P0 = V0.t() * V0;
  out.beta0rls(0) = mu0.rows(0, p - 1);
  out.A0invls(0) = P0;
  out.A0ls(0) = inv(P0);
  out.L0pls(0) = chol(P0);
  out.kf(0) = int(p);
  out.Bw = V0;
  out.beta0r = out.beta0rls(0);
  out.A0 = out.A0ls(0);
  out.A0inv = P0;
  out.Bls(0) = std::move(V0);
  uword i = p;

  // each of the steps that pass over the n observations takes a good part of
  // a second at a million of them
  for (uword j = 0; j < q; ++j) {
    checkinterrupt_();
    const vec z = W.col(j);
    mat B, P, V;
    vec b;
    if (isspline(K(j))) {
      const int m = K(j);
      const mat kq = quantile1_(z, m);
      checkknots(kq, j);
      out.Kls(j) = kq.col(1);
      checkinterrupt_();
      tesksplinemakedat sp = makesplinedat_(z, out.Kls(j), 1, 0, 1);
      B = std::move(sp.basis);
      out.DBls(j) = std::move(sp.dbasis);
      const mat& Q = sp.oufwd;
      const mat Qinv = inv(trimatl(Q));
      // Q theta has mean a: the ordinates at the second and third knots carry
      // the prior means, the O-U innovations after them have mean zero
      vec a(m - 1, fill::zeros);
      a(0) = mu0(i);
      a(1) = mu0(i + 1);
      b = Qinv * a;
      // those two ordinates get the covariance of their least-squares fit on
      // n observations, the innovations unit variance
      const mat BtBn = (B.t() * B) / double(n);
      checkinterrupt_();
      const mat Om = inv(BtBn).eval().submat(0, 0, 1, 1);
      const mat Dprec = blockdiag_(inv(Om), eye_(m - 3));
      const mat Dcov = blockdiag_(Om, eye_(m - 3));
      P = symmatu(Q.t() * Dprec * Q);
      V = symmatu(Qinv * Dcov * Qinv.t());
      i += 2;
    } else {
      B = z;
      b = vec{mu0(i)};
      P = z.t() * z;
      V = inv(P);
      i += 1;
    }
    out.L0pls(j + 1) = chol(P);
    out.kf(j + 1) = int(B.n_cols);
    out.Bw = join_rows(out.Bw, B);
    checkinterrupt_();
    out.beta0r = join_cols(out.beta0r, b);
    out.A0 = blockdiag_(out.A0, V);
    out.A0inv = blockdiag_(out.A0inv, P);
    out.Bls(j + 1) = std::move(B);
    out.beta0rls(j + 1) = std::move(b);
    out.A0ls(j + 1) = std::move(V);
    out.A0invls(j + 1) = std::move(P);
  }
  return out;
}

void knotscale_::add(const teskreg& dat) {
  for (uword j = 0; j < dat.Kls.n_elem; ++j) {
    const vec& k = dat.Kls(j);  // empty for a linear block
    for (uword i = 2; i + 1 < k.n_elem; ++i)
      largest = std::max(largest, k(i) - k(i - 1));
  }
}

void knotscale_::warn() const {
  if (!(largest >= 1.0)) return;
  // A warning turned into an error (options(warn = 2)) or taken by an
  // exiting handler is a longjmp; across the routine's frames it would skip
  // their destructors, among them the one that writes R's random number
  // state back. Under unwind protection it comes back as a C++ exception,
  // which the entry layer resumes as the jump once the frames are gone. The
  // message is formatted here, where that exception frees it.
  std::string message =
      "the largest spacing between inner knots is " + fmtnum_(largest) +
      " in the covariate's own units: where a spacing is 1 or more the "
      "smoothness prior's damping factor 1 - spacing is 0 or negative, and "
      "the prior is not mean-reverting; put the covariate on a unit scale, "
      "for example rescaled to [0, 1]";
  Rcpp::unwindProtect(raisescale, &message);
}

Rcpp::List makebasisdatOU(mat V0, mat W, ivec K, vec mu0) {
  teskreg d = makebasisdatOU_(std::move(V0), std::move(W), std::move(K),
                              std::move(mu0));
  knotscale_ scale;
  scale.add(d);
  scale.warn();
  Rcpp::List out;
  out["Bw"] = d.Bw;
  out["beta0r_"] = d.beta0r;
  out["A0_"] = d.A0;
  out["A0inv_"] = d.A0inv;
  out["Bls"] = makelistfrommatfield_(d.Bls);
  out["DBls"] = makelistfrommatfield_(d.DBls);
  out["beta0rls_"] = makelistfromvecfield_(d.beta0rls);
  out["A0ls_"] = makelistfrommatfield_(d.A0ls);
  out["A0invls_"] = makelistfrommatfield_(d.A0invls);
  out["Kls"] = makelistfromvecfield_(d.Kls);
  out["kf"] = d.kf;
  out["L0pls_"] = makelistfrommatfield_(d.L0pls);
  return out;
}
