// Student-t SUR blocks: the mixing weights of the observations and the grid
// draw of their degrees of freedom.
#include "zuk/common.h"
#include "zuk/multiequation/multiequation.h"
#include "zuk/distributions/distributions.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"

using namespace arma;

vec lamsuregen_(vec y, int n, int d, vec xb, mat Ominv, double nu) {
  const mat E = vectomatbycol_(y - xb, d);
  const vec q = sum(E % (Ominv * E), 0).t();
  const vec a = ones_(n, 1) * nu + q;
  // drawn after q, so that a size error draws nothing
  const vec c = rndc_(n, d + nu);
  return sqrt(c / a);
}

double nusuregen_(vec y, int n, int d, mat X, vec beta, mat Ominv, vec nugrid,
                  vec nuprior, vec& nupost) {
  vec l(nugrid.n_elem);
  for (uword j = 0; j < nugrid.n_elem; ++j)
    l(j) = liksuret_(y, n, d, X, beta, Ominv, nugrid(j));
  const vec w = nuprior % exp(l - l.max());
  nupost = w / accu(w);
  return discret1_(nugrid, nupost, 1)(0);
}
