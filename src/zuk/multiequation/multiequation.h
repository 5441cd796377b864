// Multi-equation regression: seemingly unrelated regression (SUR) and
// multivariate regression with Wishart priors on the error precision, and the
// blocks of a random-coefficient panel model.
#ifndef ZUK_MULTIEQUATION_H
#define ZUK_MULTIEQUATION_H

#include "zuk/common.h"

// ---- SUR blocks and the Gaussian SUR sampler (sur) ---------------------------
// SUR data are stacked by observation: observation i of n holds the d entries
// i d .. i d + d - 1 of y and the same rows of X (its d x k block X_i); one
// coefficient vector beta serves all equations. Ominv is the d x d error
// precision. Student-t weights travel as sqrtlam, the square roots of the
// mixing weights; the R-callable statistics take the weights (lam) themselves.
//
// Coefficient blocks. Each returns the conditional precision
// P = B0inv + sum_i w_i X_i' Ominv X_i and writes the conditional mean
// bmean = P^-1 (B0ib0 + sum_i w_i X_i' Ominv y_i); B1inv receives P^-1.
arma::mat betasureupdate_(const arma::vec& y, int n, const arma::mat& X, int k,
                          const arma::mat& Ominv, int d,
                          const arma::vec& B0ib0, const arma::mat& B0inv,
                          arma::vec& bmean, arma::mat& B1inv);
// Weighted by sqrtlam_i^2.
arma::mat betasuretupdate_(const arma::vec& y, int n, const arma::mat& X,
                           int k, const arma::mat& Ominv, int d,
                           const arma::vec& sqrtlam, const arma::vec& B0ib0,
                           const arma::mat& B0inv, arma::vec& bmean,
                           arma::mat& B1inv);
// Observations as arrays, the sums starting at XominvX0 and Xominvy0; forms
// no inverse.
arma::mat betasureupdatef_(const arma::field<arma::vec>& yf, int n,
                           const arma::field<arma::mat>& Xf, int k,
                           const arma::mat& Ominv, int d,
                           const arma::vec& B0ib0, const arma::mat& B0inv,
                           const arma::mat& XominvX0,
                           const arma::vec& Xominvy0, arma::vec& bmean);
// Equation-major data (all n responses of equation 1 first) with a sparse
// design; the error precision of the stacked vector is kron(Ominv, I_n).
arma::mat betasureupdatez_(const arma::vec& y, int n, const arma::sp_mat& X,
                           const arma::mat& Ominv, const arma::mat& B0ib0,
                           const arma::mat& B0inv, arma::vec& bmean,
                           arma::mat& B1inv);
// A draw from N(bmean, P^-1), P written to B1; with flag 1, lord receives the
// log density of betastar under it, otherwise 0.
arma::vec betasuregen_(const arma::vec& y, int n, const arma::mat& X, int k,
                       const arma::mat& Ominv, int d, const arma::mat& B0ib0,
                       const arma::mat& B0inv, const arma::vec& betastar,
                       int flag, arma::vec& bmean, arma::mat& B1inv,
                       arma::mat& B1, double& lord);
// The Gaussian block when Ominv is all that changes: the cross-products of
// every pair of equations (a, b) taken once by surcross_ (column a + b d of
// the result holds vec(sum_i X_i(a,:)' X_i(b,:)), column a + b d of Xy holds
// sum_i X_i(a,:)' y_i(b)), weighted by Ominv(a, b) on each call. Same P and
// bmean as betasureupdatef_ with zero starting sums.
arma::mat surcross_(const arma::vec& y, int n, const arma::mat& X, int d,
                    arma::mat& Xy);
// The rows of each equation gathered once: Xe(a) holds the n rows of X that
// belong to equation a (rows a, a + d, ...), ye(a) the matching responses.
void sureqs_(const arma::vec& y, int n, const arma::mat& X, int d,
             arma::field<arma::mat>& Xe, arma::field<arma::vec>& ye);
arma::mat betasureupdatem_(const arma::mat& XX, const arma::mat& Xy,
                           const arma::mat& Ominv, const arma::vec& B0ib0,
                           const arma::mat& B0inv, arma::vec& bmean);

// Error-precision blocks: the Wishart(nu1, R1) full conditional of Ominv under
// the prior Wishart(nu0, R0), R0inv = R0^-1. Return R1 = (R0inv + S)^-1 with S
// the (weighted) residual cross-product, write nu1 = n + nu0 and vech(S).
arma::mat ominvsureupdate_(const arma::vec& y, int n, const arma::mat& X,
                           int k, arma::vec beta, int d, double nu0,
                           arma::mat R0inv, double& nu1, arma::vec& vechS);
// The same from a given residual cross-product S.
arma::mat ominvsurecond_(const arma::mat& S, int n, double nu0,
                         const arma::mat& R0inv, double& nu1,
                         arma::vec& vechS);
arma::mat ominvsuretupdate_(const arma::vec& y, int n, const arma::mat& X,
                            int k, arma::vec beta, int d, arma::vec sqrtlam,
                            double nu0, arma::mat R0inv, double& nu1,
                            arma::vec& vechS);
// Student-t mixing weights: returns sqrt(lambda_i), lambda_i drawn from
// Gamma((nu + d)/2, rate (nu + e_i' Ominv e_i)/2).
arma::vec lamsuregen_(arma::vec y, int n, int d, arma::vec xb,
                      arma::mat Ominv, double nu);
// Grid draw of the Student-t degrees of freedom; nupost receives the
// normalised posterior weights of the grid.
double nusuregen_(arma::vec y, int n, int d, arma::mat X, arma::vec beta,
                  arma::mat Ominv, arma::vec nugrid, arma::vec nuprior,
                  arma::vec& nupost);
// ---- end sur -------------------------------------------------------------------

// ---- multivariate-regression blocks and panel pieces (panel) -----------------
// Multivariate regression Y = X B + E: Y n x d, X n x k, B k x d. Coefficient
// vectors are vec(B), column-major (element j k + i is B(i, j)); the prior of
// vec(B) is N(b0, B0inv^-1), carried as B0inv and B0ib0 = B0inv b0. Siginv is
// the d x d error precision, Wishart(nu, R) with mean nu R as in rndw_.
//
// Moments of two further coefficient forms: prec and mean are filled, the
// other members stay empty.
struct teskbreg {
  arma::mat prec;
  arma::mat aux1, aux2;
  arma::vec mean;
  arma::vec auxv;
};

// Returns P = B0inv + kron(Siginv, XtX); bhat = P^-1 (B0ib0 + vec(XtY Siginv)),
// left empty when the solve fails.
arma::mat Bregupdate_(const arma::mat& XtY, const arma::mat& XtX,
                      const arma::mat& Siginv, const arma::vec& B0ib0,
                      const arma::mat& B0inv, arma::vec& bhat);
// The same moments (P written first), then beta ~ N(bhat, P^-1) by rndmvn1_;
// returns beta reshaped to k x d.
arma::mat Bregsim_(const arma::mat& XtY, const arma::mat& XtX, int k, int d,
                   const arma::mat& Siginv, const arma::vec& B0ib0,
                   const arma::mat& B0inv, arma::vec& beta, arma::vec& bhat,
                   arma::mat& P);
// Siginv ~ Wishart(trunc(n + nu0), (R0inv + S)^-1), S = E'E, E = Y - X B;
// vechS = vech_(S).
arma::mat Siginvmvrsim(const arma::mat& Y, const arma::mat& X,
                       const arma::mat& B, int n, double nu0,
                       const arma::mat& R0inv, arma::vec& vechS);
// sqrt(lambda_i), lambda_i ~ Gamma((nu + d)/2, rate (nu + e_i' Siginv e_i)/2).
arma::vec lammvrgen_(const arma::mat& Y, int n, int d, const arma::mat& X,
                     const arma::mat& B, const arma::mat& Siginv, double nu);
// Prior precision kron(G, H), prior mean b0; XtYv = vec(X'Y).
teskbreg Bregupdate3_(const arma::vec& XtYv, const arma::mat& XtX, int k,
                      const arma::mat& Siginv, const arma::vec& b0,
                      const arma::mat& H, const arma::mat& G);
// Prior precision diag(tau w0), prior mean b0.
teskbreg Bregupdate1_(const arma::vec& XtYv, const arma::mat& XtX, int k,
                      const arma::mat& Siginv, const arma::vec& b0,
                      double tau, const arma::vec& w0);

// Random-coefficient panel: individual i has T_i rows, stacked by individual,
// y_i = X_i beta + W_i b_i + e_i, e_i ~ N(0, s2 I), b_i ~ N(0, Dinv^-1).
//
// A draw from N(0, (R'R)^-1) with R upper triangular, from q standard normals.
arma::vec rmvn0_(const arma::mat& R, int q);
// The random effects drawn by rndmvn1_, as a q x n matrix; rows of individual
// i of the caller's Wb receive W_i b_i, other rows are left alone.
arma::mat bipanelgen_(const arma::vec& y, int n, const arma::mat& X, int k,
                      const arma::mat& W, int q, const arma::ivec& T,
                      const arma::vec& beta, double s2, const arma::mat& Dinv,
                      arma::vec& Wb);
// Returns the precision Binv of beta given the data with the random effects
// integrated out; writes bhat and Bcov = Binv^-1.
arma::mat betapanelupdate_(const arma::vec& y, int n, const arma::mat& X,
                           int k, const arma::mat& W, int q,
                           const arma::ivec& T, double s2,
                           const arma::mat& Dinv, const arma::mat& B0ib0,
                           const arma::mat& B0inv, arma::vec& bhat,
                           arma::mat& Bcov);
// ---- end panel -----------------------------------------------------------------

#endif
