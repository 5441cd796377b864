// Multivariate normal and t draws, and the second generator set, which makes
// the same calls of R's generator in the same order as the first and so
// returns the same numbers from the same generator state.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

#include <Rmath.h>

#include <cmath>

using namespace arma;

mat symchol_(mat A) {
  A = (A + A.t()) / 2.0;
  return chol(A);
}

// The factor is formed before any draw, so a matrix that cannot be factored
// leaves R's stream untouched.
vec rndmvn_(vec mu, mat V) {
  const mat U = symchol_(std::move(V));
  const vec z = rndn_(static_cast<int>(mu.n_elem));
  return mu + U.t() * z;
}

vec rndmvn1_(vec mu, mat P) {
  const mat U = symchol_(std::move(P));
  const vec z = rndn_(static_cast<int>(mu.n_elem));
  return mu + solve(trimatu(U), z);
}

vec rndmvt_(double nu, vec mu, mat V) {
  const mat U = symchol_(std::move(V));
  const vec t = U.t() * rndn_(static_cast<int>(mu.n_elem));
  const double s = std::sqrt(rndc_(nu) / nu);
  return mu + t / s;
}

vec rndmvt1_(double nu, vec mu, mat P) {
  const mat U = symchol_(std::move(P));
  const vec y = solve(trimatu(U), rndn_(static_cast<int>(mu.n_elem)));
  const double s = std::sqrt(rndc_(nu) / nu);
  return mu + y / s;
}

vec rnorma(int n) { return rndn_(n); }

double rnorma() { return rndn_(); }

vec rchisqa(int n, double df) { return rndc_(n, df); }

double rchisqs(double df) { return rndc_(df); }

double rta(double nu, double mu, double s2) {
  const double z = rnorma(1)(0);
  const double g = rchisqs(nu);
  return (std::sqrt(s2) * z) / std::sqrt(g / nu) + mu;
}

vec rmvta(double nu, vec mu, mat V) { return rndmvt_(nu, std::move(mu), std::move(V)); }
