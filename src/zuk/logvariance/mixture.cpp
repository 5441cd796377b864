#include "zuk/common.h"
// The 10-component normal mixture that stands in for log(z^2), z standard
// normal, and the draw of one mixture component per observation. Given its
// component, the log of a squared residual is a Gaussian observation, which
// turns a log-variance regression into a linear Gaussian one.
#include "zuk/logvariance/logvariance.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"

#include <cfloat>
#include <cmath>

using namespace arma;

mat makemixt_() {
  // column-major: weights, means of log(z^2) (no offset), variances
  static const double table[30] = {
      0.00609,  0.04775,  0.13057,  0.20674,  0.22715,
      0.18842,  0.12047,  0.05591,  0.01575,  0.00115,
      1.92677,  1.34744,  0.73504,  0.02266,  -0.85173,
      -1.97278, -3.46788, -5.55246, -8.68384, -14.65,
      0.11265,  0.17788,  0.26768,  0.40611,  0.62699,
      0.98583,  1.57469,  2.54498,  4.16591,  7.33342};
  return mat(table, 10, 3);
}

mat makelmxmixt() { return makemixt_(); }

mat makemixts_() {
  mat tab = makemixt_();
  tab.col(2) = sqrt(tab.col(2));
  return tab;
}

vec mixprobs_(const vec& lp, const vec& w) {
  vec q = w % exp(lp);
  const double total = accu(q);
  // the ordinary case, and a total that is not a number (left for the draw to
  // reject)
  if (!(total < DBL_MIN)) return q / total;
  // Every weight has underflowed (or lost its precision among the subnormal
  // numbers): the observation lies far beyond all components. Their shares are
  // still well defined on the log scale; normalising the level-scale zeros
  // would give 0/0 and a draw that is no draw at all.
  const vec lq = log(w) + lp;
  const double top = lq.max();
  if (!std::isfinite(top)) return q / total;
  q = exp(lq - top);
  return q / accu(q);
}

void muvgenlmx_(const vec& ystar, const vec& h, const mat& ms, const vec& w,
                const vec& mu, const vec& s, const Rcpp::IntegerVector& labels,
                const vec& ones, mat& out) {
  const uword n = ystar.n_elem;
  // a microsecond an observation, and a chain draws them every iteration
  for (uword i = 0; i < n; ++i) {
    if (i % 1024 == 0) checkinterrupt_();
    const vec x = ystar(i) * ones;
    const vec mean = h(i) * ones + mu;
    const vec q = mixprobs_(pdfnorsd1_(x, mean, s), w);
    const int k = discret1rcpp_(labels, q);
    out.row(i) = ms.row(k);
  }
}

mat muvgenlmx_(vec ystar, vec h, mat tab) {
  const vec w = tab.col(0), mu = tab.col(1), s = tab.col(2);
  const mat ms = tab.cols(1, 2);
  const Rcpp::IntegerVector labels = Rcpp::seq(0, 9);
  const vec ones(10, fill::ones);
  mat out(ystar.n_elem, 2, fill::zeros);
  muvgenlmx_(ystar, h, ms, w, mu, s, labels, ones, out);
  return out;
}
