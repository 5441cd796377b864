#include "zuk/common.h"
// The concentration update by an auxiliary variable: given eta ~ Beta(alpha +
// 1, n) and k clusters, alpha has the full conditional proportional to
// alpha^(a + k - 2) (alpha + n) exp(-alpha (b - log eta)) under a
// Gamma(a, rate b) prior, a mixture of two gammas with a common rate.
#include "zuk/dpmixture/dpmixture.h"
#include "zuk/distributions/distributions.h"
#include <cmath>

using namespace arma;

namespace {

double udpm(uword n, double alpha) {
  return rndb_(alpha + 1.0, static_cast<int>(n));
}

double alphadpm(uword nn, uword kk, double eta, double alphashape,
                double alpharate, int flag, double alphastar,
                double& pdfalpha) {
  const double n = static_cast<double>(static_cast<long long>(nn));
  const double k = static_cast<double>(static_cast<long long>(kk));
  const double rate = alpharate - std::log(eta);
  const double r = (alphashape + k - 1.0) / (n * rate);
  // The odds of the larger shape are r, so its probability is r/(1 + r);
  // taking r itself as the probability draws from the wrong distribution and,
  // for r > 1, gives the smaller shape a negative weight in the density.
  // Written so that r = +Inf gives 1 and a NaN r stays NaN (smaller shape).
  const double p = r <= 0.0 ? 0.0 : 1.0 / (1.0 + 1.0 / r);
  const double U = rndu_();
  const double shape = U <= p ? alphashape + k : alphashape + k - 1.0;
  // With one cluster the shape is alphashape, 0.01 under a vague prior, and
  // a draw of 0 would stop the next sweep: alpha must stay positive.
  const double draw = rndgpos_(shape, rate);
  if (flag == 1) {
    pdfalpha = p * std::exp(pdfg1_(alphastar, alphashape + k, rate)) +
               (1.0 - p) * std::exp(pdfg1_(alphastar, alphashape + k - 1.0, rate));
  } else {
    pdfalpha = 0.0;
  }
  return draw;
}

}  // namespace

double udpmgen_(vec lam, rowvec, double alpha) { return udpm(lam.n_elem, alpha); }

double udpmgen_(mat A, mat, double alpha) { return udpm(A.n_rows, alpha); }

double alphadpmgen_(vec lam, rowvec lamstar, double eta, double alphashape,
                    double alpharate, int flag, double alphastar,
                    double& pdfalpha) {
  return alphadpm(lam.n_elem, lamstar.n_cols, eta, alphashape, alpharate, flag,
                  alphastar, pdfalpha);
}

double alphadpmgen_(mat A, mat B, double eta, double alphashape,
                    double alpharate, int flag, double alphastar,
                    double& pdfalpha) {
  return alphadpm(A.n_rows, B.n_cols, eta, alphashape, alpharate, flag,
                  alphastar, pdfalpha);
}
