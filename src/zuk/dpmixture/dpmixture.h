// Dirichlet-process scale-mixture regression: y_i = x_i'beta + e_i with
// e_i ~ N(0, tau2/lambda_i), the lambda_i drawn from G ~ DP(alpha,
// Gamma(nu/2, rate nu/2)). Observations with bit-identical lambda form one
// cluster; cluster labels are 1-based without gaps, and in every allocation
// vector position 0 (a drawn label 0) stands for a new cluster.
#ifndef ZUK_DPMIXTURE_H
#define ZUK_DPMIXTURE_H

#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include <vector>

// One uniform U, then the label of the first of the weights p[0..K] whose
// cumulative share of total exceeds U; label 0 (a new cluster) also when
// rounding leaves none. Allocates nothing, for the loops over observations.
inline arma::uword dpmpick_(const std::vector<double>& p, arma::uword K,
                            double total) {
  const double U = rndu_();
  double cum = 0.0;
  for (arma::uword j = 0; j <= K; ++j) {
    cum += p[j] / total;
    if (U < cum) return j;
  }
  return 0;
}

// Looks for an interrupt after every few thousand cluster weights. An
// observation weighs every open cluster, and there can be as many clusters as
// observations: one pass over them then runs for minutes, while with a few
// clusters a clock read per observation would cost more than the weights.
class clusterpace_ {
 public:
  void weigh(arma::uword clusters) {
    if ((weights += clusters + 1) < 4096) return;
    weights = 0;
    checkinterrupt_();
  }

 private:
  arma::uword weights = 0;
};

// ---- concentration ---------------------------------------------------------
// The auxiliary eta ~ Beta(alpha + 1, n), n the length of lam (lamstar unread).
double udpmgen_(arma::vec lam, arma::rowvec lamstar, double alpha);
double udpmgen_(arma::mat A, arma::mat B, double alpha);
// alpha given eta and k clusters (k the columns of lamstar) under the prior
// Gamma(alphashape, rate alpharate): a two-gamma mixture with rate
// alpharate - log(eta) and shapes alphashape + k (weight r/(1 + r)) and
// alphashape + k - 1, r = (alphashape + k - 1)/(n rate). One uniform, then one
// gamma variate. With flag 1, pdfalpha is the mixture's density (a level, not
// a log) at alphastar; otherwise 0.
double alphadpmgen_(arma::vec lam, arma::rowvec lamstar, double eta,
                    double alphashape, double alpharate, int flag,
                    double alphastar, double& pdfalpha);
double alphadpmgen_(arma::mat A, arma::mat B, double eta, double alphashape,
                    double alpharate, int flag, double alphastar,
                    double& pdfalpha);

// ---- Polya-urn reallocation ------------------------------------------------
// One sweep over the observations in index order, each moved given all others
// to an existing cluster or a new one (whose value is drawn on the spot).
// Returns e = y - xb; writes the cluster sizes capN and the labels S.
arma::vec sregdpgen_(arma::vec y, arma::vec xb, double tau2, arma::vec lam,
                     double nu, double alpha, arma::vec& capN, arma::ivec& S);
Rcpp::List sregdpgen(arma::vec y, arma::vec xb, double tau2, arma::vec lam,
                     double nu, double alpha);

// ---- cluster precisions ----------------------------------------------------
// Draws every cluster's multiplier from Gamma((n_j + nu)/2, rate (s_j + nu)/2),
// one variate per label 1..max(S) in order, spreads them to the observations
// (lam) with their square roots and reciprocal square roots, and returns the
// row of cluster values. capN is not read.
arma::rowvec regdplamgen_(arma::vec e, double tau2, arma::ivec S,
                          arma::vec capN, double nu, arma::vec& lam,
                          arma::vec& sqrtlam, arma::vec& invsqrtlam);

// ---- sequential-allocation likelihood --------------------------------------
// The logs of M particle estimates of the likelihood at (xb, tau2, alpha), the
// cluster precisions integrated out: each particle allocates the observations
// in a fresh random order.
arma::rowvec likdp3_(arma::vec y, arma::vec xb, double tau2, double alpha,
                     double nu, int M);
arma::rowvec likdpm(arma::vec y, arma::vec xb, double tau2, double alpha,
                    double nu, int M);

// ---- sampler ---------------------------------------------------------------
// The Gibbs chain with its marginal likelihood, as a list or as the record.
Rcpp::List dpmreg_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0inv,
                   double tau2mean, double tau2sd, double alphamean,
                   double alphasd, double nu, int n0, int m);
teskreg dpmreg0_(arma::vec y, arma::mat X, arma::vec b0, arma::mat B0inv,
                 double tau2mean, double tau2sd, double alphamean,
                 double alphasd, double nu, int n0, int m);

#endif
