// The Gaussian SUR sampler: beta given Ominv, then Ominv given beta, and the
// log marginal likelihood by the posterior-ordinate identity at the
// componentwise posterior median.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/regression/regression.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

using namespace arma;

namespace {

// The cross-products of the coefficient block, kept only where they can be
// nonzero. Equation a's rows of X use the columns used(a); the block of the
// pair (a, b) is Xe(a)' Xe(b) on used(a) x used(b), and with the pairs a <= b
// alone (the others are their transposes) a design whose equations have their
// own regressors stores at most k^2 numbers, and forming them multiplies only
// the columns an equation uses. Xu(a) holds those columns of Xe(a), and
// XY(a) = Xu(a)' [ye(0) ... ye(d - 1)].
struct surcross {
  field<uvec> used;
  field<mat> Xu;
  field<mat> XX;  // pair (a, b), a <= b, at a + b (b + 1) / 2
  field<mat> XY;

  surcross(const field<mat>& Xe, const field<vec>& ye) {
    const uword d = Xe.n_elem;
    used.set_size(d);
    Xu.set_size(d);
    XY.set_size(d);
    mat Y(d > 0 ? ye(0).n_elem : 0, d);
    for (uword a = 0; a < d; ++a) {
      used(a) = find(any(Xe(a) != 0.0, 0));
      Xu(a) = Xe(a).cols(used(a));
      Y.col(a) = ye(a);
    }
    XX.set_size(d * (d + 1) / 2);
    for (uword b = 0; b < d; ++b)
      for (uword a = 0; a <= b; ++a) XX(a + b * (b + 1) / 2) = Xu(a).t() * Xu(b);
    for (uword a = 0; a < d; ++a) XY(a) = Xu(a).t() * Y;
  }

  // P = B0inv + sum_i X_i' Ominv X_i and rhs = B0ib0 + sum_i X_i' Ominv y_i,
  // the sums of betasureupdatef_ with zero starting sums; P is symmetrised as
  // there.
  void condition(const mat& Ominv, const mat& B0inv, const vec& B0ib0, mat& P,
                 vec& rhs) const {
    const uword d = used.n_elem;
    P = B0inv;
    rhs = B0ib0;
    for (uword b = 0; b < d; ++b) {
      for (uword a = 0; a <= b; ++a) {
        const mat& C = XX(a + b * (b + 1) / 2);
        if (C.is_empty()) continue;
        P.submat(used(a), used(b)) += Ominv(a, b) * C;
        if (a != b) P.submat(used(b), used(a)) += Ominv(a, b) * C.t();
      }
      if (!used(b).is_empty()) rhs.elem(used(b)) += XY(b) * Ominv.col(b);
    }
    P = 0.5 * (P + P.t());
  }
};

// The residual cross-products of the run from the equations' cross-products:
// Z = [Xu(0) ... Xu(d - 1)], whose Z'Z is the blocks of C.XX, and the
// coefficients of equation a in rows of block a of column a. The reference is
// the conditional mean given Ominv = I; E0 is formed once, an equation at a
// time.
rescross_ surrescross(const surcross& C, const field<vec>& ye, const mat& B0inv,
                      const vec& B0ib0) {
  const uword d = C.used.n_elem;
  uvec off(d + 1, fill::zeros);
  for (uword a = 0; a < d; ++a) off(a + 1) = off(a) + C.used(a).n_elem;
  const uword K = off(d);
  mat P;
  vec rhs;
  C.condition(eye(d, d), B0inv, B0ib0, P, rhs);
  const vec bref = solve(P, rhs, solve_opts::likely_sympd);
  mat ZtZ(K, K, fill::zeros), Bref(K, d, fill::zeros), E0(ye(0).n_elem, d);
  for (uword b = 0; b < d; ++b) {
    if (K == 0 || off(b) == off(b + 1)) {
      E0.col(b) = ye(b);
      continue;
    }
    Bref.submat(off(b), b, off(b + 1) - 1, b) = bref.elem(C.used(b));
    E0.col(b) = ye(b) - C.Xu(b) * bref.elem(C.used(b));
    for (uword a = 0; a <= b; ++a) {
      if (off(a) == off(a + 1)) continue;
      const mat& X = C.XX(a + b * (b + 1) / 2);
      ZtZ.submat(off(a), off(b), off(a + 1) - 1, off(b + 1) - 1) = X;
      ZtZ.submat(off(b), off(a), off(b + 1) - 1, off(a + 1) - 1) = X.t();
    }
  }
  mat Ce(K, d, fill::zeros);
  for (uword a = 0; a < d; ++a)
    if (off(a) != off(a + 1)) Ce.rows(off(a), off(a + 1) - 1) = C.Xu(a).t() * E0;
  mat S0 = E0.t() * E0;
  return rescross_::parts(std::move(ZtZ), std::move(Ce), std::move(S0), std::move(Bref));
}

// Stands for the coefficient block of one iteration, betasureupdatef_
// followed by rndmvn1_(bmean, P): the conditional precision is factored once
// and that factor serves both the mean and the draw, which takes the same k
// normals as rndmvn1_. A precision that does not factor takes the general
// solve and draw, so that its failure reads as theirs.
void betasuredraw(const surcross& C, const mat& Ominv, const vec& B0ib0,
                  const mat& B0inv, mat& P, mat& U, vec& bmean, vec& beta) {
  vec rhs;
  C.condition(Ominv, B0inv, B0ib0, P, rhs);
  if (!chol(U, P)) {
    bmean = solve(P, rhs, solve_opts::likely_sympd);
    beta = rndmvn1_(bmean, P);
    return;
  }
  // a factor of a positive definite matrix has no zero on its diagonal, so
  // the condition estimates of the solves would only cost time
  bmean = solve(trimatu(U), solve(trimatl(U.t()), rhs, solve_opts::fast),
                solve_opts::fast);
  beta = bmean + solve(trimatu(U), rndn_(static_cast<int>(bmean.n_elem)),
                       solve_opts::fast);
}

}  // namespace

Rcpp::List gausssure1_(const vec& y, int n, const mat& X, int k, const vec& b0,
                       const mat& B0, double nu0, mat Omega0,
                       double printevery, int n0, int m) {
  const int d = checksurdata_("gausssure1_", y, n, X);
  checkcounts_(n0, m);
  checkretained_(m);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkcount_(k, "k", 1);
  // k sizes the stored draws before the first product would notice it
  if (k != static_cast<int>(X.n_cols))
    Rcpp::stop("gausssure1_: k (%d) must be the number of columns of X (%d)", k,
               static_cast<int>(X.n_cols));
  // the prior with the stores of the retained draws, checked and formed as
  // the other multi-equation samplers do
  surchain_ store = surchain0_(b0, B0, nu0, Omega0, k, d, m);
  const mat& B0inv = store.B0inv;
  const vec& B0ib0 = store.B0ib0;
  const mat& R0 = store.R0;
  const mat& R0inv = store.R0inv;

  const rngchain_ rng;

  mat Ominv = rndw_(nu0, R0);
  // Only Ominv changes between calls of the coefficient block: the
  // cross-products of the equations are taken once, so that an iteration's
  // coefficient block does not pass over the n observations.
  // Each equation's residuals, too, need only the columns its rows use: a
  // SUR design is mostly structural zeros.
  field<mat> Xe;
  field<vec> ye;
  sureqs_(y, n, X, d, Xe, ye);
  const surcross C(Xe, ye);
  Xe.reset();
  mat E(n, d);
  // the fitted values of an equation go to one buffer reused by every
  // iteration
  vec fit(static_cast<uword>(n));

  vec bmean, beta, vechS;
  mat P, U;
  // E'E of a draw follows from cross-products fixed for the run (see
  // rescross_), from a reference at the conditional mean given Ominv = I.
  const rescross_ rss = surrescross(C, ye, B0inv, B0ib0);
  mat Bw(rss.Bref.n_rows, d, fill::zeros), S;
  double nu1 = 0.0;
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    betasuredraw(C, Ominv, B0ib0, B0inv, P, U, bmean, beta);
    // This and ominvsurecond_ stand for ominvsureupdate_(y, n, X, k, beta,
    // d, nu0, R0inv, nu1, vechS): S = E'E with the residuals of equation a in
    // column a, each from the columns its rows use.
    for (uword a = 0, r = 0; a < static_cast<uword>(d); r += C.used(a).n_elem, ++a)
      if (!C.used(a).is_empty())
        Bw.submat(r, a, r + C.used(a).n_elem - 1, a) = beta.elem(C.used(a));
    if (!rss.at(Bw, S)) {
      for (int a = 0; a < d; ++a) {
        fit = C.Xu(a) * beta.elem(C.used(a));
        E.col(a) = ye(a) - fit;
      }
      S = E.t() * E;
    }
    const mat R1 = ominvsurecond_(S, n, nu0, R0inv, nu1, vechS);
    Ominv = rndw_(nu1, R1);
    surkeep_(store, g, n0, printevery, beta, Ominv, vechS);
  }

  vec betastar;
  mat Ominvstar;
  surpoint_(store, betastar, Ominvstar);
  const mat Omegastar = inv_sympd(Ominvstar);

  // stands for the loop of pdfwish1_(Ominv*, R0inv + S_j, n + nu0) over the
  // stored cross-products S_j, with the point's terms formed once
  rowvec lordw = pdfwishm_(Ominvstar, R0inv, store.vechSm, static_cast<double>(n) + nu0);
  rowvec w;
  const double postomegainv = pdfavg_(lordw, w);
  // the coefficient full conditional at Ominv*, as betasureupdatef_ gives it
  mat Pstar;
  vec rhsstar;
  C.condition(Ominvstar, B0inv, B0ib0, Pstar, rhsstar);
  const vec bmeanstar = solve(Pstar, rhsstar, solve_opts::likely_sympd);
  const double postbeta = pdfmvn1_(betastar, bmeanstar, Pstar);
  const double loglik = liksure_(y, n, d, X, betastar, Omegastar);
  const double priorbeta = pdfmvn1_(betastar, b0, B0inv);
  const double prioromegainv = pdfwish1_(Ominvstar, R0inv, nu0);
  const double logmarg =
      ((prioromegainv + priorbeta) + loglik) - (postomegainv + postbeta);
  const double nse = margnse_(mat(w), 20);

  Rcpp::List out;
  out["betam"] = store.betam;
  out["omegam"] = store.omegam;
  out["corrm"] = store.corrm;
  out["loglik"] = loglik;
  out["priorbeta"] = priorbeta;
  out["prioromegainv"] = prioromegainv;
  out["R0_"] = R0;
  out["postbeta"] = postbeta;
  out["postomegainv"] = postomegainv;
  out["logmarg"] = logmarg;
  out["nse"] = nse;
  return out;
}
