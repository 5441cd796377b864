// Spline-basis regression: the cubic-spline design on quantile knots with its
// Ornstein-Uhlenbeck smoothness prior, the smoothness-parameter blocks, the
// Gaussian and Student-t additive samplers, the function estimates and the
// nonparametric estimation driver.
#ifndef ZUK_SPLINEBASIS_H
#define ZUK_SPLINEBASIS_H

#include "zuk/common.h"
#include "zuk/support/support.h"
#include <string>

// ---- cubic-spline basis (spline) -------------------------------------------
// The design of a cubic spline whose coefficients are its ordinates at the
// knots: the piecewise Hermite interpolant with knot slopes from the slope
// system E s = 3F y (natural end conditions). With constrain = 1 and
// dropfirst = 1 the ordinates sum to zero and the first is dropped, so column
// c is the ordinate at knot c + 1.
struct tesksplinemakedat {
  arma::mat basis;       // n x (m-1): the reduced design
  arma::mat dbasis;      // n x (m-1): its derivative in x
  arma::mat slopebasis;  // n x m: Hermite slope pieces B
  arma::mat valuebasis;  // n x m: Hermite value pieces A
  arma::mat slopemap;    // m x m: S = E^-1 3F, knot slopes from knot ordinates
  arma::mat oufwd;       // (m-1) x (m-1): forward O-U difference matrix Q
  arma::mat tridiag;     // m x m: the slope system E
  arma::mat slopeproj;   // m x m: its right-hand side 3F
  arma::mat oubwd;       // (m-1) x (m-1): the recursion run backwards
  arma::vec spacing;     // m: the first knot, then the knot spacings
};
tesksplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int constrain,
                                 int intercept, int dropfirst);

// ---- additive design and smoothness prior (basis) --------------------------
// Block 0 is V0; block j + 1 is a spline of column j of W on K_j quantile
// knots when K_j > 4, else that column as a linear term. Fills Bw, beta0r, A0,
// A0inv, Bls, DBls, beta0rls, A0ls, A0invls, Kls, kf and L0pls.
teskreg makebasisdatOU_(arma::mat V0, arma::mat W, arma::ivec K, arma::vec mu0);

// The O-U prior damps each increment by 1 - h, h the spacing of the interval
// before it: every spacing between inner knots (all intervals but the first
// and the last). In a covariate's own units h can reach 1 or more, and the
// prior is then no longer mean-reverting. A routine adds every design it
// builds (several bases each, and the single-index routines a new design per
// pass) and warns once, at the largest spacing of them all, after the last.
struct knotscale_ {
  double largest = 0.0;
  void add(const teskreg& dat);
  void warn() const;
};

// ---- smoothness-parameter blocks (smoothing) -------------------------------
// A0inv with diagonal block j (of size kf(j)) multiplied by lambda(j), for the
// first nblocks blocks.
arma::mat makeB0inv_(arma::mat A0inv, arma::vec lambda, arma::ivec kf, int k,
                     int nblocks);
// Draws every lambdastar_j from its gamma full conditional given beta, block 0
// first; writes lambda_j = lambdastar_j / c_j and the shape and rate sums of
// each conditional into entries j of nu1 and d1.
arma::vec lamstgen_(arma::vec beta, arma::field<arma::vec> beta0rls,
                    arma::field<arma::mat> L0pls, arma::ivec kf,
                    arma::vec lamstv0, arma::vec lamstd0, int nblocks,
                    arma::vec c, arma::vec& nu1, arma::vec& d1,
                    arma::vec& lambda);

// ---- what the two additive samplers share (gaussadd) ------------------------
// R errors, before any draw, for arguments the additive chains cannot run on:
// n observations, nb coefficient blocks.
void addchecks_(const arma::vec& y, arma::uword n, arma::uword nb,
                double s2mean, double s2sd, const arma::vec& lamstmean0,
                const arma::vec& lamstsd0, const arma::vec& c, int n0, int m);
// The smoothness block of a chain: the gamma priors of the lambdastar_j in
// the doubled convention, the chain state and the retained draws, with the
// shape and rate sums of every retained draw's full conditionals for the
// lambdastar ordinate.
struct addsmooth_ {
  arma::vec lamstv0, lamstd0;
  arma::vec lambda, lamst, nu1, d1;
  arma::mat lamm, lamstm, nu1m, d1m;
};
// Priors from means and sds, lambda started at lamstmean0 / c, m draws kept.
addsmooth_ addsmoothstart_(const arma::vec& lamstmean0,
                           const arma::vec& lamstsd0, const arma::vec& c,
                           int m);
// One draw of every lambdastar_j given beta (lamstgen_ on the state).
void addsmoothgen_(addsmooth_& s, const arma::vec& beta,
                   const arma::field<arma::vec>& beta0rls,
                   const arma::field<arma::mat>& L0pls, const arma::ivec& kf,
                   const arma::vec& c);
void addsmoothkeep_(addsmooth_& s, arma::uword j);
// The evaluation point after the chain: the posterior means of beta, lambda
// and lambdastar (printed in the posterior-mean block, with the variance x
// under its name), the lambdastar ordinate with its weights w, and the prior
// precision at lambda* with B0inv* beta0r.
struct addpoint_ {
  arma::vec betastar, lamstar, lamststar;
  double postlamst = arma::datum::nan;
  arma::rowvec w;
  arma::mat B0inv;
  arma::vec B0ib0;
};
addpoint_ addevalpoint_(const addsmooth_& s, const arma::mat& betam,
                        const std::string& name, double x,
                        const arma::mat& A0inv, const arma::ivec& kf,
                        const arma::vec& beta0r);
// The record both samplers return, but for the members of the variance
// parameter (s2 or tau2): logmarg adds the variance ordinates priorvar and
// postvar; the draws are moved in.
teskreg addresult_(addpoint_& pt, addsmooth_& s, arma::mat& betam,
                   arma::mat& s2m, arma::mat W, double loglik,
                   double priorbeta, double postbeta, double priorvar,
                   double postvar, double nu0, double d0);

// ---- additive samplers (gaussadd, tadd) ------------------------------------
teskreg gaussregnclamk_(const arma::vec& y, const arma::mat& Bw,
                        const arma::vec& beta0r,
                        const arma::field<arma::vec>& beta0rls,
                        const arma::mat& A0inv,
                        const arma::field<arma::mat>& A0invls,
                        const arma::mat& A0,
                        const arma::field<arma::mat>& A0ls,
                        const arma::field<arma::mat>& L0pls,
                        const arma::ivec& kf, double s2mean, double s2sd,
                        const arma::vec& lamstmean0, const arma::vec& lamstsd0,
                        const arma::vec& c, int n0, int m);
teskreg tregnufixedlamk_(const arma::vec& y, const arma::mat& Bw,
                         const arma::vec& beta0r,
                         const arma::field<arma::vec>& beta0rls,
                         const arma::mat& A0inv,
                         const arma::field<arma::mat>& A0invls,
                         const arma::mat& A0,
                         const arma::field<arma::mat>& A0ls,
                         const arma::field<arma::mat>& L0pls,
                         const arma::ivec& kf, double s2mean, double s2sd,
                         const arma::vec& lamstmean0,
                         const arma::vec& lamstsd0, const arma::vec& c,
                         double nu, int n0, int m);

// ---- function estimates (ghat) ---------------------------------------------
// Posterior mean (returned) and standard deviation (gsd) of every function
// B_j beta_j, j >= 1, at the observations: n x (nb - 1) each.
arma::mat calculateghatgsd_(arma::field<arma::mat> Bls, arma::ivec kf,
                            arma::mat betam, int n, arma::mat& gsd);

// ---- single-index regression (singleind, sidblocks, sidsampler) -----------
// y = V0 b + g(x1 + X atil) + e: for a given atil an additive model with the
// index as its one nonparametric covariate. Xind = [x1, X]; only K(0) is read.
teskreg makeBwasingleind_(arma::mat V0, arma::mat Xind, arma::vec atil,
                          arma::ivec K, arma::vec mu0);
// The model linearised in atil around the index of dat, for coefficients
// theta on dat.Bw (p of them on V0): Ztil = X with its rows scaled by the
// slopes g'(w_i), ytil = y - Bw theta + Ztil atil.
void sidlinearise_(const arma::vec& y, const arma::mat& X, const teskreg& dat,
                   const arma::vec& theta, arma::uword p, const arma::vec& atil,
                   arma::mat& Ztil, arma::vec& ytil);
// R errors, before any work, for data the single-index routines cannot use:
// lengths of y, x1 and the rows of V0 and X that disagree, an empty V0 or X,
// missing or infinite values, and K(0) too small for a spline on the index.
void sidchecks_(const arma::vec& y, const arma::mat& V0, const arma::vec& x1,
                const arma::mat& X, const arma::ivec& K);
// Least squares by 20 Gauss-Newton passes from atil = 0.1.
Rcpp::List regsingleind_(arma::vec y, arma::mat V0, arma::vec x1, arma::mat X,
                         arma::ivec K);
// The blocks of the sampler: theta given the index, weights wt = 1/sigma and
// lambda; the two smoothness parameters; atil from the linearised model;
// delta through the mixture for log eps^2. The Gaussian blocks write their
// conditional mean and precision, and with flag 1 the log density of the
// point star.
arma::vec betasingleindgen_(arma::vec y, const teskreg& dat, arma::vec lambda,
                            arma::vec wt, int flag, arma::vec betastar,
                            double& lord, arma::vec& bmean, arma::mat& unused,
                            arma::mat& B1);
arma::vec lamOUgen_(arma::vec theta, const teskreg& dat, arma::vec lamstv0,
                    arma::vec lamstd0, arma::vec c, arma::vec& nu1,
                    arma::vec& d1, arma::vec& lambda);
arma::vec atilsingleindgen_(arma::vec y, arma::mat X, const teskreg& dat,
                            arma::vec theta, int p, arma::vec atil,
                            arma::vec wt, arma::vec Atil0invatil0,
                            arma::mat Atil0inv, int flag, arma::vec atilstar,
                            arma::vec& bmean, arma::mat& unused,
                            arma::mat& B1, double& lord);
arma::vec deltasingleindgen_(arma::vec y, const arma::mat& Bw, arma::vec theta,
                             arma::mat W, arma::vec delta, arma::mat mixtab,
                             arma::vec D0invd0, arma::mat D0inv, int flag,
                             arma::vec deltastar, arma::vec& bmean,
                             arma::mat& unused, arma::mat& B1, double& lord);
Rcpp::List gaussregsingleind_(arma::vec y, arma::mat V0, arma::vec x1,
                              arma::mat X, arma::mat W, arma::ivec K,
                              arma::vec mu0, arma::vec atil0, arma::mat Atil0,
                              arma::vec delta0, arma::mat D0,
                              arma::vec lamstmean0, arma::vec lamstsd0,
                              arma::vec c, arma::vec atil, arma::vec delta,
                              int n0, int m);
// ---- end single-index regression -------------------------------------------

#endif
