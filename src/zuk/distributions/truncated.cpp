// Truncated normal draws by inversion of the standard normal distribution
// function on lower-tail probabilities, Student-t draws, and the latent sweep
// of a multivariate tobit model. Normal draws take a variance s2.
#include "zuk/common.h"
#include "zuk/distributions/distributions.h"
#include "zuk/toolkit/toolkit.h"

#include <cmath>
#include <iostream>

using namespace arma;

namespace {

const double halflog2pi = 0.9189385332046727;

void notsmaller_() { std::cout << "a is not smaller than b" << std::endl; }

// One uniform per element, in column order, placed below F = Phi((a - mu)/sd).
mat below_(const mat& mu, const mat& sd, const mat& a) {
  const mat F = cdfn_(mat((a - mu) / sd));
  const mat U = rndu_(static_cast<int>(mu.n_rows), static_cast<int>(mu.n_cols));
  return mu + sd % cdfninv_(mat(U % F));
}

mat filled_(const mat& like, double v) {
  mat out(like.n_rows, like.n_cols);
  out.fill(v);
  return out;
}

}  // namespace

double rndnab_(double mu, double s2, double a, double b) {
  const double sd = std::sqrt(s2);
  const double Fa = cdfn_((a - mu) / sd), Fb = cdfn_((b - mu) / sd);
  if (!(a < b)) {
    notsmaller_();
    return 0.0;
  }
  return sd * cdfninv_(Fa + (Fb - Fa) * rndu_()) + mu;
}

mat rndnab_(mat mu, mat s2, double a, double b) {
  const mat sd = sqrt(s2);
  const mat Fa = cdfn_(mat((a - mu) / sd)), Fb = cdfn_(mat((b - mu) / sd));
  if (!(a < b)) {
    notsmaller_();
    return Fa;
  }
  const mat U = rndu_(static_cast<int>(mu.n_rows), static_cast<int>(mu.n_cols));
  return mu + sd % cdfninv_(mat(Fa + (Fb - Fa) % U));
}

double rndnna_(double mu, double s2, double a) {
  const double sd = std::sqrt(s2);
  const double F = cdfn_((a - mu) / sd);
  return sd * cdfninv_(F * rndu_()) + mu;
}

mat rndnna_(mat mu, double s2, double a) {
  return below_(mu, filled_(mu, std::sqrt(s2)), filled_(mu, a));
}

mat rndnna_(mat mu, mat s2, double a) { return below_(mu, sqrt(s2), filled_(mu, a)); }

mat rndnna_(mat mu, mat s2, mat a) { return below_(mu, sqrt(s2), a); }

int fcdn_(vec x, vec mu, mat S, mat P, int j, double& cmean, double& csd) {
  (void)S;
  const uword d = P.n_cols, k = static_cast<uword>(static_cast<long long>(j) - 1);
  uvec others(d);
  for (uword i = 0; i < d; ++i) others(i) = i;
  others.shed_row(k);
  const double q = 1.0 / P(k, k);
  csd = std::sqrt(q);
  if (d == 1) {
    cmean = mu(0);
  } else {
    const vec c = -q * vec(P.submat(others, uvec{k}));
    cmean = mu(k) + dot(c, x.elem(others) - mu.elem(others));
  }
  return static_cast<int>(k);
}

double rndt_(double nu, double mu, double s2) {
  const double z = rndn_();
  const double g = rndc_(nu);
  return std::sqrt(s2) * z / std::sqrt(g / nu) + mu;
}

double rndt_() {
  const double z = rndn_();
  const double g = rndc_(4.0);
  return z / std::sqrt(g * 0.25);
}

vec rndt_(int n, double nu) {
  const vec z = rndn_(n);
  const vec g = rndc_(n, nu);
  return z / sqrt(g / nu);
}

// The censored components are redrawn in the order of pos from their full
// conditionals truncated to (-Inf, 0), each seeing the values drawn before it.
vec zigenmvtobit_(vec z, vec pos, vec mu, mat S, mat P, vec zstar, int flag, double& lp) {
  vec w = z;
  for (uword i = 0; i < pos.n_elem; ++i) {
    // A cast of NaN or of a value beyond int's range would be undefined.
    if (!(pos(i) > -2147483648.0 && pos(i) < 2147483648.0))
      Rcpp::stop("zigenmvtobit_: censored position %s is not a valid index",
                 fmtnum_(pos(i)).c_str());
    double cmean = 0.0, csd = 0.0;
    const uword k = fcdn_(w, mu, S, P, static_cast<int>(pos(i)), cmean, csd);
    const double F = cdfn_((0.0 - cmean) / csd);
    w(k) = cmean + csd * cdfninv_(F * rndu_());
    if (flag == 1) {
      const double f = (zstar(k) - cmean) / csd;
      lp += -halflog2pi - std::log(csd) - 0.5 * (f * f) - std::log(cdfn_(-cmean / csd));
    }
  }
  return w;
}
