#include "zuk/common.h"
// SUR with Student-t errors as a scale mixture: a Gibbs chain over the error
// precision, the coefficients and the mixing weights, and the log marginal
// likelihood by the posterior-ordinate identity at the componentwise
// posterior median, the coefficient ordinate from a reduced run.
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"

#include <algorithm>
#include <iostream>

using namespace arma;

namespace {

// The data by equation, each with only the columns of X it uses: a SUR
// design is mostly structural zeros. Whitening by Ominv = U'U mixes
// equation a with the equations b >= a, so block a of the whitened design
// needs the columns that those use.
struct eqblocks {
  field<mat> Xu;     // Xu(a): the n rows of equation a in the columns used(a)
  field<vec> ye;     // the n responses of equation a
  field<uvec> used;  // the columns of X that equation a uses
  field<uvec> cols;  // the columns used by equations a .. d - 1, ascending
  field<uvec> pos;   // pos(a + b d), b >= a: where used(b) sits in cols(a)
  field<mat> Z0, Z;  // block a whitened, and weighted by the buffer Z(a)
  field<vec> yt0;
};

eqblocks eqblocksmake(const vec& y, int n, const mat& X, int d) {
  eqblocks q;
  field<mat> Xe;
  sureqs_(y, n, X, d, Xe, q.ye);
  const uword ud = static_cast<uword>(d);
  q.Xu.set_size(ud);
  q.used.set_size(ud);
  q.cols.set_size(ud);
  q.pos.set_size(ud * ud);
  q.Z0.set_size(ud);
  q.Z.set_size(ud);
  q.yt0.set_size(ud);
  for (uword a = 0; a < ud; ++a) {
    q.used(a) = find(any(Xe(a) != 0.0, 0));
    q.Xu(a) = Xe(a).cols(q.used(a));
  }
  for (uword a = ud; a-- > 0;)
    q.cols(a) = a + 1 == ud ? q.used(a) : uvec(unique(join_cols(q.used(a), q.cols(a + 1))));
  for (uword a = 0; a < ud; ++a)
    for (uword b = a; b < ud; ++b) {
      const uvec& c = q.cols(a);
      uvec p(q.used(b).n_elem);
      for (uword j = 0; j < p.n_elem; ++j)
        p(j) = static_cast<uword>(std::lower_bound(c.begin(), c.end(), q.used(b)(j)) - c.begin());
      q.pos(a + b * ud) = p;
    }
  return q;
}

// Block a of the design whitened by Ominv = U'U holds row a of U X_i for
// every observation i, so that sum_i X_i' Ominv X_i = sum_a Z0(a)'Z0(a);
// yt0 likewise for the responses.
void whiten(eqblocks& q, const mat& Ominv) {
  const uword d = q.Xu.n_elem, n = q.ye(0).n_elem;
  const mat U = chol(0.5 * (Ominv + Ominv.t()));
  for (uword a = 0; a < d; ++a) {
    q.Z0(a).zeros(n, q.cols(a).n_elem);
    q.yt0(a).zeros(n);
    for (uword b = a; b < d; ++b) {
      q.Z0(a).cols(q.pos(a + b * d)) += U(a, b) * q.Xu(b);
      q.yt0(a) += U(a, b) * q.ye(b);
    }
  }
}

// The coefficient full conditional with observation i weighted by w_i^2:
// P = B0inv + sum_i w_i^2 X_i' Ominv X_i and r = B0ib0 + sum_i w_i^2 X_i'
// Ominv y_i, from the whitened blocks.
void surtprec(eqblocks& q, const vec& w, const surchain_& c, mat& P, vec& r) {
  P = c.B0inv;
  r = c.B0ib0;
  for (uword a = 0; a < q.Z0.n_elem; ++a) {
    if (q.cols(a).is_empty()) continue;
    mat& Z = q.Z(a);
    Z = q.Z0(a);
    Z.each_col() %= w;
    P.submat(q.cols(a), q.cols(a)) += Z.t() * Z;
    r.elem(q.cols(a)) += Z.t() * (q.yt0(a) % w);
  }
}

// Residuals as n x d: column a holds equation a of every observation.
void surresid(const eqblocks& q, const vec& beta, mat& E) {
  for (uword a = 0; a < q.Xu.n_elem; ++a)
    E.col(a) = q.ye(a) - q.Xu(a) * beta.elem(q.used(a));
}

}  // namespace

Rcpp::List tsure1_(const vec& y, int n, const mat& X, int k, const vec& b0,
                   const mat& B0, double nu0, mat Omega0, double nu,
                   double printevery, int n0, int m) {
  const rngchain_ rng;
  const int d = checksurdata_("tsure1_", y, n, X);
  checkcount_(k, "k", 1);
  if (X.n_cols != static_cast<uword>(k))
    Rcpp::stop("tsure1_: X has %d columns, but k = %d", X.n_cols, k);
  checkcounts_(n0, m);
  // the coefficient ordinate's run is as long as the main one
  checkretained_(m);
  checkfinite_(y, "y");
  checkfinite_(X, "X");
  checkdf_(vec{nu}, "nu");
  surchain_ c = surchain0_(b0, B0, nu0, Omega0, k, d, m);

  // the chain works on each equation's rows gathered once
  eqblocks q = eqblocksmake(y, n, X, d);
  vec beta;
  if (!solve(beta, X, y))
    Rcpp::stop("tsure1_: the least-squares start of beta cannot be computed");
  mat Ominv = rndw_(nu0, c.R0);
  vec w = ones_(n);

  mat E(n, d), Ew, S, P, G;
  vec r, bmean, vechS;
  double nu1 = 0.0;
  surresid(q, beta, E);
  for (int g = 0; g < n0 + m; ++g) {
    checkinterrupt_();
    // w_i e_i e_i' summed over i: the weighted residual cross-product
    Ew = E;
    Ew.each_col() %= w;
    S = Ew.t() * Ew;
    const mat R1 = ominvsurecond_(S, n, nu0, c.R0inv, nu1, vechS);
    Ominv = rndw_(nu1, R1);
    whiten(q, Ominv);
    surtprec(q, w, c, P, r);
    normcondcov_(P, r, G, bmean);
    beta = normdrawcov_(G, bmean);
    surresid(q, beta, E);
    w = lamdraw_(E, Ominv, nu);
    surkeep_(c, g, n0, printevery, beta, Ominv, vechS);
  }

  vec betastar;
  mat Ominvstar;
  surpoint_(c, betastar, Ominvstar);
  rowvec w1;
  const double postomegainv =
      surpostomega_(c, Ominvstar, static_cast<double>(n) + nu0, w1);
  // the coefficient ordinate given Ominvstar averages over the weights, in a
  // run that continues from the last weights
  whiten(q, Ominvstar);
  rowvec lb(static_cast<uword>(m));
  for (int j = 0; j < m; ++j) {
    checkinterrupt_();
    surtprec(q, w, c, P, r);
    normcondcov_(P, r, G, bmean);
    beta = normdrawcov_(G, bmean);
    lb(j) = normordcov_(G, bmean, betastar);
    surresid(q, beta, E);
    w = lamdraw_(E, Ominvstar, nu);
    if (printnow_(j, printevery)) {
      std::cout << "this is g in reduced run" << j + 1 << std::endl;
      printend_();
    }
  }
  rowvec w2;
  const double postbeta = pdfavg_(lb, w2);
  const double loglik = liksuret_(y, n, d, X, betastar, Ominvstar, nu);
  return surout_(c, betastar, Ominvstar, loglik, postbeta, postomegainv,
                 join_cols(w1, w2));
}
