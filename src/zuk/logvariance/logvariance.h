// Log-variance models: the normal-mixture stand-in for the log chi-square(1)
// distribution and its component draws, the regressions with a log-linear
// error variance, and the pieces from which R code assembles a
// stochastic-volatility regression (filters, smoothing draws, mode search,
// Metropolis-Hastings step, particle filters).
#ifndef ZUK_LOGVARIANCE_H
#define ZUK_LOGVARIANCE_H

#include "zuk/common.h"

// ---- mixture table and component draws --------------------------------------
// The 10-component normal mixture for log(z^2), z standard normal: one row per
// component label 0..9, columns weight, mean and variance (makemixt_,
// makelmxmixt, bit-identical) or weight, mean and standard deviation
// (makemixts_).
arma::mat makemixt_();
arma::mat makelmxmixt();
arma::mat makemixts_();
// Component probabilities of one observation from the log densities lp of
// the components and their weights w, normalised to sum to one. Formed on
// the level scale; only where the level-scale weights all underflow are they
// formed on the log scale instead, shifted by the largest log weight. Values
// that are not numbers stay so, for the caller's draw to reject.
arma::vec mixprobs_(const arma::vec& lp, const arma::vec& w);
// One component per observation i, drawn by R's weighted sampling (one
// uniform each) with probabilities proportional to w_k N(ystar_i | h_i + mu_k,
// s_k^2); row i of the result is (mean, standard deviation) of the component
// drawn. tab is a table in the makemixts_ form. h needs at least len(ystar)
// elements.
arma::mat muvgenlmx_(arma::vec ystar, arma::vec h, arma::mat tab);
// The same draw on pieces the caller keeps: ms (rows copied into out), w, mu,
// s, labels (the K labels 0..K-1) and ones (K ones). Writes rows
// 0..len(ystar)-1 of out and leaves its other rows untouched.
void muvgenlmx_(const arma::vec& ystar, const arma::vec& h, const arma::mat& ms,
                const arma::vec& w, const arma::vec& mu, const arma::vec& s,
                const Rcpp::IntegerVector& labels, const arma::vec& ones,
                arma::mat& out);

// ---- stochastic-volatility state space: filters and smoothing draws --------
// theta = (mu, log((1 + phi)/(1 - phi)), log sigma), only its first three
// elements read; h_t = mu + phi (h_{t-1} - mu) + sigma eta_t, started from
// the stationary distribution. ystar_t = log of the squared residual, and Mix
// row t = (mean, variance) of the mixture component drawn for observation t.
struct svparam_ {
  double mu, phi, s2, L;  // L = exp(theta(1)), phi = (L - 1)/(L + 1)
};
// The back-transform; a theta of fewer than three elements raises the
// library's bounds error.
svparam_ svparam_from_(const arma::vec& theta);
// The Kalman filter of ystar given the drawn components: returns the
// log-likelihood. With scores it also writes the 3 x n per-observation terms
// of the gradient (columns sum to the gradient); with moments the n x 4
// predicted means, filtered means, predicted and filtered variances.
double svfilter_(const arma::vec& theta, const arma::vec& ystar,
                 const arma::mat& Mix, arma::mat* scores = nullptr,
                 arma::mat* moments = nullptr);
arma::mat sgenlmx(arma::vec ystar, arma::vec h);
double loglikregsv(arma::vec theta, arma::vec ystar, arma::mat Mix);
arma::vec loglikgradregsv0(arma::vec theta, arma::vec ystar, arma::mat Mix);
arma::mat loglikVinvregsv0(arma::vec theta, arma::vec ystar, arma::mat Mix);
// Forward filtering, backward sampling of the whole log-volatility path.
Rcpp::List hgenregsv(arma::vec ystar, arma::mat Mix, arma::vec theta);
// ---- end stochastic-volatility state space ----------------------------------

// ---- stochastic volatility: mode search, Metropolis-Hastings step, particle
// filters ---------------------------------------------------------------------
// Simulated annealing for the mode of loglikregsv over theta: stages of
// falling temperature (T0, T0 tfac, ...) and growing length (L0, L0 + 5, ...
// moves), one coordinate moved per move; returns the best point visited.
arma::vec saregsv(arma::vec theta, arma::vec ystar, arma::mat Mix, double T0,
                  double tfac, double L0, int nstages);
// One independence step with a multivariate-t proposal (thetahat, V, nu) for
// the target loglikregsv + log N(theta0, Theta0inv^-1); with flag != 0 also
// "aq", the proposal density at thetastar times the probability of moving
// there from the kept point.
Rcpp::List mhregsv(arma::vec ystar, arma::mat Mix, arma::vec theta,
                   arma::vec theta0, arma::mat Theta0inv, arma::vec thetahat,
                   arma::mat V, arma::mat Vinv, double nu, arma::vec thetastar,
                   int flag);
// The probability of moving from thetastar to one draw of the same proposal.
double rstregsv(arma::vec ystar, arma::mat Mix, arma::vec thetastar,
                arma::vec theta0, arma::mat Theta0inv, arma::vec thetahat,
                arma::mat V, arma::mat Vinv, double nu);
// Auxiliary particle-filter estimates of the log-likelihood of y = X beta +
// exp(h/2) eps with M particles: eps standard normal, or Student-t with nu
// degrees of freedom.
double likregsv(arma::vec beta, arma::vec theta, arma::vec y, arma::mat X,
                int M);
double likregtsv(arma::vec beta, arma::vec theta, arma::vec y, arma::mat X,
                 double nu, int M);
// ---- end stochastic volatility ----------------------------------------------

// ---- regression with a log-linear error variance (hetreg) -------------------
// y_i = x_i'beta + e_i with e_i ~ N(0, exp(w_i'delta)) (Gaussian), or e_i ~
// N(0, exp(w_i'delta)/lambda_i) with lambda_i ~ Gamma(nu/2, rate nu/2)
// (Student-t); beta ~ N(b0, B0), delta ~ N(delta0, D0). Given one mixture
// component per observation, log e_i^2 is a Gaussian regression on W, so
// delta has a normal full conditional, and beta has one given delta.
Rcpp::List regghetnufixed_(arma::vec y, arma::mat X, arma::mat W, arma::vec b0,
                           arma::mat B0, arma::vec delta0, arma::mat D0,
                           int n0, int m);
Rcpp::List regthetnufixed_(arma::vec y, arma::mat X, arma::mat W,
                           arma::vec b0, arma::mat B0, arma::vec delta0,
                           arma::mat D0, double nu, int n0, int m);

// State of the Gaussian chain: data, prior precisions, the mixture table in
// columns and every work quantity of one iteration, allocated once. The
// chain's current beta and delta belong to the caller, who hands them to each
// run. Members are public so that a block's outputs can be read after a run.
class teskregghetnufixed {
 public:
  teskregghetnufixed(arma::vec y, arma::mat X, arma::mat W, arma::mat mixtab,
                     arma::vec D0invd0, arma::mat D0inv, arma::vec B0invb0,
                     arma::mat B0inv, int n0, int m);
  teskregghetnufixed(const teskregghetnufixed&) = delete;
  teskregghetnufixed& operator=(const teskregghetnufixed&) = delete;
  // n0 + 1000 iterations; the last 1000 go to betadraws and deltadraws
  // (k x 1000, p x 1000), whose means are the point of the ordinates.
  void initialrun(arma::vec& betacur, arma::vec& deltacur, arma::mat& mix,
                  arma::mat& betadraws, arma::mat& deltadraws);
  // m iterations stored in betam and deltam, with the log full-conditional
  // density of delta at deltapoint in pdfdeltarow.
  void mainrun(arma::vec& betacur, arma::vec& deltacur, arma::mat& mix,
               arma::mat& betam, arma::mat& deltam, arma::vec deltapoint,
               arma::rowvec& pdfdeltarow);
  // One beta block with delta held at deltapoint: postbeta is the exact log
  // posterior ordinate of betapoint given it, s2v the n error variances.
  void rr1(arma::vec deltapoint, arma::vec betapoint, double& postbeta,
           arma::vec& s2v);
  // One mixture component per observation for the current ytil and h.
  void musgenlmx_(arma::mat& mix);

  arma::vec y;
  arma::mat X, W, mixtab;
  arma::vec D0invd0;
  arma::mat D0inv;
  arma::vec B0invb0;
  arma::mat B0inv;
  int n0, m;
  int flagdelta = 0, flagbeta = 0;
  int n, k, p;
  arma::vec onesn, onesp, onesk;
  arma::vec e, ytil, h, msel, ssel, delta, deltamean, lns2, sigma, betamean,
      beta, betastar, deltastar;
  double pdfbeta = 0.0, pdfdelta = 0.0;
  arma::mat Wtil, deltaprec, Xtil, betaprec;
  arma::ivec mixidx;
  Rcpp::IntegerVector mixidxr;
  arma::vec mixw, mixm, mixs;
  arma::mat mixms;
  arma::vec mixp;
  int col = 0;

 private:
  // One iteration from (betacur, deltacur): components, delta, then beta.
  void iterate_(const arma::vec& betacur, const arma::vec& deltacur,
                arma::mat& mix, const arma::vec& point, long long g);
  // The beta block given delta: rows of y and X divided by exp(w_i'delta/2).
  void betastep_(const arma::vec& deltanow);
};

// Blocks both chains share. The argument checks: counts, finite data and
// priors, positive definite prior covariances of the sizes of X and W, one
// row of X and of W per element of y, and no observation whose residual is
// zero for every beta.
void checkhetargs_(int n0, int m, const arma::vec& y, const arma::mat& X,
                   const arma::mat& W, const arma::vec& b0,
                   const arma::mat& B0, const arma::vec& delta0,
                   const arma::mat& D0);
// Inverts the prior covariances once: B0inv, B0inv b0, D0inv, D0inv delta0.
void hetpriors_(const arma::vec& b0, const arma::mat& B0,
                const arma::vec& delta0, const arma::mat& D0,
                arma::mat& B0inv, arma::vec& B0invb0, arma::mat& D0inv,
                arma::vec& D0invd0);
// Whether beta fits some observation exactly (y_i = x_i'beta): its log
// squared residual would be -Inf, so a chain that starts there draws beta
// given the starting delta before its first component draw.
bool exactfit_(const arma::vec& y, const arma::mat& X, const arma::vec& beta);
// R error naming the first observation whose log squared residual ytil is not
// finite, at iteration g of the chain.
void checklogsq_(const arma::vec& ytil, const arma::vec& e, long long g);
// The delta block on the drawn components: ytil (log squared residuals) is
// standardised in place, Wtil = W with row i divided by the component's
// standard deviation, and the draw comes from the normal full conditional
// (with flag 1 lord is its log density at point).
arma::vec deltagen_(arma::vec& ytil, const arma::mat& W, const arma::mat& mix,
                    arma::mat& Wtil, const arma::vec& D0invd0,
                    const arma::mat& D0inv, const arma::vec& point, int flag,
                    arma::vec& deltamean, arma::mat& deltaprec, double& lord);
// The beta block on rows ys = y and Xs = X already scaled to unit variance.
arma::vec betahetgen_(const arma::vec& ys, const arma::mat& Xs,
                      const arma::vec& B0invb0, const arma::mat& B0inv,
                      const arma::vec& point, int flag, arma::vec& betamean,
                      arma::mat& betaprec, double& lord);
// The result list of both samplers.
Rcpp::List hetout_(const arma::mat& betam, const arma::mat& deltam,
                   double loglik, double priorbeta, double priordelta,
                   double postbeta, double postdelta, double logmarg,
                   double margnse);
// ---- end hetreg ---------------------------------------------------------------

#endif
