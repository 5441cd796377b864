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
// Siginv ~ Wishart(n + nu0, (R0inv + S)^-1), S = E'E, E = Y - X B;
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

// ---- what the SUR and multivariate-regression chains share (surchain) -------
// R errors unless b0 and B0 are a finite normal prior on k coefficients (B0
// a symmetric positive definite covariance), Omega0 a d x d symmetric
// positive definite prior mean of the error covariance, and nu0 finite and
// above d + 1, where that prior mean exists.
void checksurprior_(const arma::vec& b0, const arma::mat& B0, double nu0,
                    const arma::mat& Omega0, int k, int d);
// The equation count d = len(y)/n of SUR data stacked by observation, with an
// R error (prefixed by who) unless n is positive, len(y) a positive multiple
// of n and X has one row per response.
int checksurdata_(const char* who, const arma::vec& y, int n, const arma::mat& X);
// The prior of a chain, beta ~ N(b0, B0inv^-1) and Ominv ~ Wishart(nu0, R0)
// with R0 = paramwish_(nu0, Omega0), and its stores of m retained draws:
// betam, vech(Omega) in omegam and vech1 of the correlations in corrm for R;
// vech(Ominv) in ominvm and vech(S) of the residual cross-product that
// conditioned each precision draw in vechSm, for the ordinate of Ominv.
struct surchain_ {
  arma::vec b0, B0ib0;
  arma::mat B0inv, R0, R0inv;
  double nu0;
  arma::mat betam, ominvm, omegam, corrm, vechSm;
};
// Checks the prior (checksurprior_), forms it and allocates the stores.
surchain_ surchain0_(const arma::vec& b0, const arma::mat& B0, double nu0,
                     const arma::mat& Omega0, int k, int d, int m);
// Only the zeroed stores of m retained draws.
void surstores_(surchain_& c, int k, int d, int m);
// After the draws of iteration g: the progress block ("this is beta", "this
// is omega" with vech(Omega)) when printnow_ says so, and from g = n0 on
// column g - n0 of every store.
void surkeep_(surchain_& c, int g, int n0, double printevery,
              const arma::vec& beta, const arma::mat& Ominv,
              const arma::vec& vechS);
// The evaluation point: componentwise medians of the retained draws.
void surpoint_(const surchain_& c, arma::vec& betastar, arma::mat& Ominvstar);
// Log Wishart(nu, (R0inv + S_j)^-1) densities of x for every stored vech(S_j)
// (column j of vechSm), as pdfwish1_ gives them; the terms of x are formed
// once.
arma::rowvec pdfwishm_(const arma::mat& x, const arma::mat& R0inv,
                       const arma::mat& vechSm, double nu);
// The averaged ordinate of Ominvstar over the stored full conditionals with
// nu1 degrees of freedom; w receives pdfavg_'s weight row.
double surpostomega_(const surchain_& c, const arma::mat& Ominvstar,
                     double nu1, arma::rowvec& w);
// The result list: draws, ordinates at (betastar, Ominvstar), the log
// marginal likelihood and its numerical standard error from the weight rows
// W with 20 lags.
Rcpp::List surout_(const surchain_& c, const arma::vec& betastar,
                   const arma::mat& Ominvstar, double loglik, double postbeta,
                   double postomegainv, const arma::mat& W);
// The normal full conditional N(P^-1 r, P^-1) from one Cholesky factor of the
// symmetric part of P: normcond_ writes the upper factor U (U'U = P) and the
// mean; normdraw_ draws mean + U^-1 z from len(mean) standard normals (the
// draw of rndmvn1_); normord_ gives the log density at x (as pdfmvn1_).
void normcond_(const arma::mat& P, const arma::vec& r, arma::mat& U,
               arma::vec& mean);
arma::vec normdraw_(const arma::mat& U, const arma::vec& mean);
double normord_(const arma::mat& U, const arma::vec& mean, const arma::vec& x);
// The same for the draw in covariance form, mean + R'z with R the upper
// Cholesky factor of P^-1: G is the upper factor of P in reversed order, from
// which R follows without a second factorisation.
void normcondcov_(const arma::mat& P, const arma::vec& r, arma::mat& G,
                  arma::vec& mean);
arma::vec normdrawcov_(const arma::mat& G, const arma::vec& mean);
double normordcov_(const arma::mat& G, const arma::vec& mean,
                   const arma::vec& x);
// Square roots of the Student-t mixing weights of the residual rows e_i of E
// (n x d): sqrt(c_i/(nu + e_i' Ominv e_i)), c_i one chi-square draw with
// nu + d degrees of freedom per row, in row order.
arma::vec lamdraw_(const arma::mat& E, const arma::mat& Ominv, double nu);
// ---- end surchain ----------------------------------------------------------------

#endif
