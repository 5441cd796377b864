#include "zuk/common.h"
// The nonparametric estimation driver: the additive design and prior, one of
// the two additive samplers, posterior summaries and chains, the function
// estimates and the prior tables, returned as one object of class
// "bayesnonpar".
#include "zuk/splinebasis/splinebasis.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/routines.h"
#include <iostream>

using namespace arma;

namespace {

// The summaries evaluate functions of these packages; without them attached
// the call would fail only after the whole chain.
void checkattached() {
  Rcpp::Function search("search");
  const Rcpp::CharacterVector path = search();
  for (const char* pkg : {"package:stats", "package:coda"}) {
    bool found = false;
    for (R_xlen_t i = 0; i < path.size() && !found; ++i)
      found = path[i] == pkg;
    if (!found)
      Rcpp::stop("bayesnonparest0 summarises its draws with the %s package: "
                 "attach it first (library(%s))", pkg + 8, pkg + 8);
  }
}

void stage(const char* text) { std::cout << text << std::endl; }

}  // namespace

Rcpp::List bayesnonparest0(vec y, mat V0, mat W, ivec K, vec mu0,
                           vec lamstmean0, vec lamstsd0, vec c, double s2mean,
                           double s2sd, std::string estimationmethod,
                           double nu, int n0, int m) {
  const bool gaussian = estimationmethod == "gaussian";
  const int n = y.n_elem;
  const uword q = W.n_cols;
  const uword nb = q + 1;
  if (q == 0)
    Rcpp::stop("W must have at least one column: the function estimates need "
               "a function to estimate");
  if (V0.n_rows != y.n_elem)
    Rcpp::stop("V0 must have one row per entry of y (got %d and %d)",
               int(V0.n_rows), n);
  addchecks_(y, V0.n_rows, nb, s2mean, s2sd, lamstmean0, lamstsd0, c, n0, m);
  // tau2 nu / (nu - 2), the error variance reported for every draw, must
  // exist; the Gaussian path does not read nu
  if (!gaussian) checktvar_(nu);
  checkattached();

  teskreg d = makebasisdatOU_(V0, W, K, mu0);
  // before the chain, which may take long, and the only design of the call
  knotscale_ scale;
  scale.add(d);
  scale.warn();
  Rcpp::List datls;
  datls["y"] = y;
  datls["V0"] = V0;
  datls["W"] = W;
  datls["B"] = d.Bw;
  datls["Bls"] = makelistfrommatfield_(d.Bls);
  datls["kf"] = d.kf;
  datls["Kf"] = makelistfromvecfield_(d.Kls);
  datls["L0pf_"] = makelistfrommatfield_(d.L0pls);

  // forming the design, copying it into R and summarising the chain each
  // take a good part of a second at a million observations
  checkinterrupt_();
  teskreg fit;
  if (gaussian) {
    stage(" fitting Gaussian model ...");
    fit = gaussregnclamk_(y, d.Bw, d.beta0r, d.beta0rls, d.A0inv, d.A0invls,
                          d.A0, d.A0ls, d.L0pls, d.kf, s2mean, s2sd,
                          lamstmean0, lamstsd0, c, n0, m);
  } else {
    stage(" fitting student-t model ...");
    fit = tregnufixedlamk_(y, d.Bw, d.beta0r, d.beta0rls, d.A0inv, d.A0invls,
                           d.A0, d.A0ls, d.L0pls, d.kf, s2mean, s2sd,
                           lamstmean0, lamstsd0, c, nu, n0, m);
  }

  checkinterrupt_();
  stage(" processing sampled output...");
  Rcpp::List logmargls;
  logmargls["nu"] = nu;
  logmargls["logmarg"] = fit.logmarg;
  logmargls["loglik"] = fit.loglik;
  logmargls["priors2"] = gaussian ? fit.priors2 : fit.priortau2;
  logmargls["priorb"] = fit.priorbeta;
  logmargls["priorlam"] = fit.priorlamst;
  logmargls["pdfb"] = fit.postbeta;
  logmargls["pdfs2"] = gaussian ? fit.posts2 : fit.posttau2;
  logmargls["pdflam"] = fit.postlamst;
  logmargls["nse"] = fit.margnse;

  Rcpp::List thetasummaryls, thetamls;
  thetasummaryls["beta"] = nummatwithcolnames_(summary_(fit.betam));
  thetasummaryls["s2"] = nummatwithcolnames_(summary_(fit.s2m));
  thetasummaryls["lam"] = nummatwithcolnames_(summary_(fit.lamm));
  thetamls["beta"] = mcmc_(fit.betam);
  thetamls["s2"] = mcmc_(fit.s2m);
  thetamls["lam"] = mcmc_(fit.lamm);

  Rcpp::List datintls;
  datintls["n"] = Rcpp::IntegerVector::create(n);
  datintls["n0"] = Rcpp::IntegerVector::create(n0);
  datintls["m"] = Rcpp::IntegerVector::create(m);

  stage(" calculating function estimates...");
  mat gsd;
  const mat ghat = calculateghatgsd_(d.Bls, d.kf, fit.betam, n, gsd);
  Rcpp::List datgls;
  datgls["W"] = W;
  datgls["ghat"] = ghat;
  datgls["gsd"] = gsd;

  // lambda_j = lambdastar_j / c_j is gamma with the rate multiplied by c_j
  vec lamsd;
  const vec lammean = gammsdv_(fit.lamstv0, c % fit.lamstd0, lamsd);
  vec bsd(d.beta0r.n_elem);
  uword o = 0;
  for (uword j = 0; j < nb; ++j) {
    const vec s = sqrt(diagvec(d.A0ls(j)) / lammean(j));
    bsd.subvec(o, o + s.n_elem - 1) = s;
    o += s.n_elem;
  }
  Rcpp::List priormsdls;
  priormsdls["beta"] = nummatwithcolnames0_(join_rows(d.beta0r, bsd));
  priormsdls["s2"] = nummatwithcolnames0_(mat(cbind_(s2mean, s2sd)));
  priormsdls["lam"] = nummatwithcolnames0_(join_rows(lammean, lamsd));
  priormsdls["beta0r_"] = d.beta0r;
  priormsdls["A0_"] = d.A0;
  priormsdls["A0inv_"] = d.A0inv;

  Rcpp::List out;
  out["estimationmethod"] = Rcpp::CharacterVector::create(
      " VARN-TOLLIVER (2014) APPROACH ", " O-U REGULARIZATION PRIOR ",
      " SAMPLE SIZE = ");
  out["datls"] = datls;
  out["datintls"] = datintls;
  out["datgls"] = datgls;
  out["thetasummaryls"] = thetasummaryls;
  out["thetamls"] = thetamls;
  out["priormsdls"] = priormsdls;
  out["logmargls"] = logmargls;
  out.attr("class") = "bayesnonpar";
  return out;
}
