// Single-equation regression samplers and their blocks.
#ifndef ZUK_REGRESSION_H
#define ZUK_REGRESSION_H

#include "zuk/common.h"
#include "zuk/support/support.h"
#include <string>

// ---- independent Student-t coefficient priors (tprior) ----------------------
// Each coefficient j has a Student-t prior with nub_j degrees of freedom,
// location b0_j and squared scale 1/r_j, sampled as a normal scale mixture
// with precision multiplier tau_j.
// Draws the multipliers tau from their full conditional given beta.
arma::vec taugen_(arma::vec beta, int k, arma::vec b0, arma::vec r,
                  arma::vec nub);
// Log density of beta under the independent Student-t priors, with the same
// squared scales 1/r_j that the chain samples under.
double pdftprior_(arma::vec beta, arma::vec b0, arma::vec r, arma::vec nub);
// The base precisions r_j = [inv(B0)]_jj of the t priors, with an R error
// unless all are positive (no Student-t has a non-positive squared scale).
arma::vec tpriorprec_(const arma::mat& B0inv);
// Start values of a Student-t regression chain: the prior (beta = b0, tau2 =
// s2mean) or least squares, whose scale needs more observations than
// regressors.
void tregstart_(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                double s2mean, bool priorstart, arma::vec& beta, double& tau2);
// ---- end tprior --------------------------------------------------------------

// ---- draw storage and results of the Gaussian-type chains (gauss) ----------
// R errors unless y has one element per row of X and the normal prior (b0,
// B0) one entry, row and column per column of X, of which there is at least
// one.
void checkregsizes_(const arma::vec& y, const arma::mat& X,
                    const arma::vec& b0, const arma::mat& B0);
// Stores retained draw j of a chain whose scale has an inverse-gamma full
// conditional, with that conditional's parameters for the scale ordinate.
void keepscale_(arma::uword j, const arma::vec& beta, double s2, double nu1,
                double d1, arma::mat& betam, arma::mat& s2m, arma::rowvec& nu1m,
                arma::rowvec& d1m);
// Appends the ordinates of a chain with coefficient and scale blocks, in the
// order the R side lists them.
void addordinates_(Rcpp::List& out, double priorbeta, double priors2,
                   double postbeta, double posts2, double logmarg, double nse);
// The result of a binary-outcome chain.
Rcpp::List binout_(const arma::mat& betam, double loglik, double priorbeta,
                   double postbeta, double logmarg, double nse);
// ---- end gauss ----------------------------------------------------------------

// ---- Poisson regression (poisson) ------------------------------------------
// y_i ~ Poisson(exp(eta_i)), eta = X beta + offset, beta ~ N(b0, B0inv^-1).
#include "zuk/support/support.h"
// R errors, before any work, for data the mode search cannot take: y,
// offset and the rows of X of different lengths, counts y that are missing,
// infinite or negative, and a non-finite X, offset or prior mean b0, each by
// name.
void checkpoissvalues_(const arma::vec& y, const arma::mat& X,
                       const arma::vec& offset, const arma::vec& b0);
// Newton mode of the log posterior: fills mu (the last iterate), grad, and
// Vinv = -H and V = -H^-1 at the iterate one step before mu. passes bounds
// the Newton passes from a start: while the fitted means overshoot, a pass
// lowers the linear predictor by about one unit, and exp overflows beyond
// 709, so a converging run needs at most several hundred passes (a few
// dozen in practice), and the bound only ends runs that cycle.
teskreg betanewtpoiss_(const arma::vec& y, const arma::mat& X,
                       const arma::vec& offset, const arma::vec& b0,
                       const arma::mat& B0inv, int passes = 10000);
// Poisson log-likelihood, log-factorials included.
double likpoiss_(const arma::vec& y, const arma::mat& X,
                 const arma::vec& offset, const arma::vec& beta);
// One independence Metropolis-Hastings step with the multivariate-t proposal
// (location mu, covariance-type scale V, precision-type scale Vinv); lt and lq
// carry the log target and log proposal density of the state in and out.
arma::vec betapoissgen_(const arma::vec& y, const arma::mat& X,
                        const arma::vec& offset, const arma::vec& beta,
                        double& lt, double& lq, const arma::vec& b0,
                        const arma::mat& B0inv, double nu, const arma::vec& mu,
                        const arma::mat& V, const arma::mat& Vinv, int& accept);
// One term of the ordinate's denominator: the log probability of a move from
// beta* to a fresh proposal draw.
double rstpoiss_(const arma::vec& y, const arma::mat& X,
                 const arma::vec& offset, double lpistar, double lqstar,
                 const arma::vec& b0, const arma::mat& B0inv, double nu,
                 const arma::vec& mu, const arma::mat& V,
                 const arma::mat& Vinv);
// Log acceptance probability of a move from a to b: min(0, (lpib + lqa) - lpia - lqb),
// -Inf where that is NaN.
double alphaq_(double lpia, double lpib, double lqa, double lqb);
// ---- end poisson ---------------------------------------------------------------

#endif
