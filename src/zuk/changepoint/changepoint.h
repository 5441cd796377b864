// Change-point regression: a Gaussian regression whose coefficients and error
// variance switch at unknown break points. The regime of each observation is a
// hidden Markov chain that starts in regime 1, ends in regime r and can only
// stay or move one regime on, so regimes 1..r are contiguous blocks of
// observations in order, each entered once.
//
// Regime labels are 1-based; regime starts and ends are 0-based row indices.
// A transition matrix P has P(j, j) = p_j and P(j, j + 1) = 1 - p_j; entries
// off these two diagonals are never read, since the chain cannot use them.
#ifndef ZUK_CHANGEPOINT_H
#define ZUK_CHANGEPOINT_H

#include "zuk/common.h"

// ---- regime filter and log-likelihood (filter.cpp) -------------------------
// n x r log densities log N(y_t | x_t'beta_j, s2_j) of every observation under
// the first r regimes.
arma::mat regimedens_(const arma::vec& y, const arma::mat& X,
                      const arma::mat& Beta, const arma::vec& s2, int r);
// Forward recursion on those densities, the chain starting in regime 1: fills
// F (n x r) with the filtered regime probabilities and returns the
// log-likelihood, which is not conditioned on ending in regime r. Each step
// is normalised by its own largest term, so no break, however clear, can
// overflow it.
double regimefilter_(const arma::mat& L, const arma::mat& P, arma::mat& F);
// The filtered probabilities at (Beta, s2, P); tmpl must be n x r and only
// fixes the shape.
arma::mat sfiltregg_(const arma::vec& y, const arma::mat& X, arma::mat Beta,
                     arma::vec s2, arma::mat P, int r, const arma::mat& tmpl);
// The log-likelihood at (Beta, s2, P), writing the filtered probabilities
// into F, which must have n rows.
double loglikchangeregg_(const arma::vec& y, const arma::mat& X,
                         arma::mat Beta, arma::vec s2, arma::mat P,
                         arma::mat tmpl, int r, arma::mat& F);

// ---- regime path draw (path.cpp) ---------------------------------------------
// Per-regime cross-products of a drawn path: slice j of XtX is X_j'X_j and
// column j of Xty is X_j'y_j.
struct regimecross_ {
  arma::cube XtX;
  arma::mat Xty;
};
// Backward sampling of the whole path given the filtered probabilities F and
// the end condition s_n = r: one uniform per observation but the last. Writes
// the probabilities each label was drawn from into Ps (n x r), and adds the
// regime sizes into sizes (r zeros on entry); starts and ends are replaced.
arma::ivec sgen_(const arma::mat& F, const arma::mat& P, arma::mat& Ps,
                 arma::uvec& sizes, arma::uvec& starts, arma::uvec& ends);
// The same draw, which also forms the cross-products of every regime in the
// same pass; Xt is X' (k x n).
arma::ivec sgen_(const arma::mat& F, const arma::mat& P, arma::mat& Ps,
                 arma::uvec& sizes, arma::uvec& starts, arma::uvec& ends,
                 const arma::mat& Xt, const arma::vec& y, regimecross_& xc);
// Adds one in column j of taum at the last row of regime j, j < r.
void savetaum(arma::mat& taum, const arma::uvec& ends, int r);

// ---- transition-probability block (transition.cpp) -------------------------
// N(i, j): the number of t < n with s_t = i and s_(t+1) = j.
arma::mat switchg(const arma::ivec& s, int r);
// Draws p_j ~ Beta(P0(j, j) + N(j, j), P0(j, j + 1) + N(j, j + 1)), j < r;
// with flag 1 ord is the log density of the staying probabilities of Pstar
// under those Betas, else 0.
arma::mat pgen_(const arma::ivec& s, const arma::mat& P0, int r,
                const arma::mat& Pstar, int flag, double& ord);
// The 2(r - 1) free entries P(1,1), P(1,2), P(2,2), P(2,3), ... and back.
arma::vec vecrP_(const arma::mat& P, int r);
arma::mat xpndP_(const arma::vec& v, int r);

// ---- regime coefficient and variance blocks (regimes.cpp) -----------------
// Draws beta_j ~ N(b1_j, B1_j^-1), B1_j = B0inv + X_j'X_j / s2_j, regime by
// regime, and writes the residuals y_t - x_t'beta_j of the new coefficients
// into e over every regime's rows; with flag 1 ord is the sum of the log
// densities of the columns of Bstar under those normals, else 0.
arma::mat bgenchangeregg_(const arma::vec& y, const arma::mat& X,
                          const arma::uvec& sizes, const arma::uvec& starts,
                          const arma::uvec& ends, const arma::vec& s2,
                          const arma::vec& B0ib0, const arma::mat& B0inv,
                          int r, const arma::mat& Bstar, int flag, double& ord,
                          arma::vec& e);
// The same block on cross-products formed by the path draw; Xt is X'.
arma::mat bgenchangeregg_(const arma::vec& y, const arma::mat& Xt,
                          const regimecross_& xc, const arma::uvec& starts,
                          const arma::uvec& ends, const arma::vec& s2,
                          const arma::vec& B0ib0, const arma::mat& B0inv,
                          int r, const arma::mat& Bstar, int flag, double& ord,
                          arma::vec& e);
// Draws s2_j ~ IG((n_j + nu0)/2, (SSR_j + d0)/2) from the residuals of each
// regime's rows; writes nu1 = n_j + nu0 and d1 = SSR_j + d0 (at least r
// entries each).
arma::vec s2genchangeregg_(const arma::vec& e, const arma::uvec& sizes,
                           const arma::uvec& starts, const arma::uvec& ends,
                           double nu0, double d0, int r, arma::vec& nu1,
                           arma::vec& d1);

#endif
