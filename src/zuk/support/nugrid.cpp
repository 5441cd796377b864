// Grid draws of Student-t degrees of freedom from their full conditional.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

// Normalised prior-times-likelihood weights over the grid, then one draw.
static double nudraw(const vec& ll, const vec& nugrid, const vec& nuprior,
                     vec& nupost) {
  double c = max(ll);
  nupost = nuprior % exp(ll - c);
  nupost = nupost / accu(nupost);
  return discret1_(nugrid, nupost, 1)(0);
}

double nureggen_(vec y, mat X, vec beta, double s2, vec nugrid, vec nuprior,
                 vec& nupost) {
  vec ll(nugrid.n_elem);
  for (uword j = 0; j < nugrid.n_elem; ++j)
    ll(j) = likregt_(y, X, beta, s2, nugrid(j));
  return nudraw(ll, nugrid, nuprior, nupost);
}

double nubinreggen_(vec y, mat X, vec beta, vec nugrid, vec nuprior,
                    vec& nupost) {
  vec ll(nugrid.n_elem);
  for (uword j = 0; j < nugrid.n_elem; ++j)
    ll(j) = likbinregt_(y, X, beta, nugrid(j));
  return nudraw(ll, nugrid, nuprior, nupost);
}
