// Conditional draws of the Gaussian regression blocks: coefficients in
// precision form, the error variance (or precision) from its inverse-gamma
// (or gamma) full conditional, and the conjugate joint draw.
#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/toolkit/toolkit.h"
#include "zuk/distributions/distributions.h"
#include "zuk/routines.h"

using namespace arma;

// ---- coefficients ----------------------------------------------------------

// Draw from N(bmean, P^-1) and, with flag 1, the log ordinate of betastar
// under it; shared by the matrix layouts.
static vec betadraw(const vec& bmean, const mat& P, const vec& betastar,
                    int flag, mat& B1, double& lord) {
  // B1 receives the precision P, not a covariance. With any flag but 1, lord is 0.
  B1 = P;
  vec draw = rndmvn1_(bmean, P);
  lord = flag == 1 ? pdfmvn1_(betastar, bmean, P) : 0.0;
  return draw;
}

mat betaregupdate_(vec y, int, mat X, int, double s2, vec B0ib0, mat B0inv,
                   vec& bmean, mat&) {
  // The conditional mean solves P bmean = B0ib0 + X'y/s2 without inverting P.
  mat P = B0inv + X.t() * X / s2;
  bmean = solve(P, B0ib0 + X.t() * y / s2);
  return P;
}

vec betareggen_(vec y, int n, mat X, int k, double s2, vec B0ib0, mat B0inv,
                vec betastar, int flag, vec& bmean, mat& bcov, mat& B1,
                double& lord) {
  mat P = betaregupdate_(std::move(y), n, std::move(X), k, s2,
                         std::move(B0ib0), std::move(B0inv), bmean, bcov);
  return betadraw(bmean, P, betastar, flag, B1, lord);
}

mat betaregupdate1_(vec Xty, int, mat XtX, int, double s2, vec B0ib0,
                    mat B0inv, vec& bmean, mat&) {
  mat P = B0inv + XtX / s2;
  bmean = solve(P, B0ib0 + Xty / s2);
  return P;
}

// The initialisers run in member declaration order (P, U, Uinv, ...). U is built from P and Uinv
// from U, so reordering those members in the struct would factor an unset matrix.
fixedbeta_::fixedbeta_(const mat& XtX, double s2_, const vec& B0ib0_,
                       const mat& B0inv)
    : P(B0inv + XtX / s2_), U(symchol_(P)), Uinv(inv(trimatu(U))),
      B0ib0(B0ib0_), s2(s2_) {}

vec fixedbeta_::draw(const vec& Xty, const vec& e, vec& bmean) const {
  // P^-1 = Uinv Uinv', so bmean needs only two triangular products. bmean + Uinv e then has
  // covariance Uinv Uinv' = P^-1.
  bmean = Uinv * (Uinv.t() * (B0ib0 + Xty / s2));
  return bmean + Uinv * e;
}

double fixedbeta_::lpdf(const vec& x, const vec& bmean) const {
  return pdfmvn1a_(x, bmean, U);
}

vec betareggen1_(vec Xty, int n, mat XtX, int k, double s2, vec B0ib0,
                 mat B0inv, vec betastar, int flag, vec& bmean, mat& bcov,
                 mat& B1, double& lord) {
  mat P = betaregupdate1_(std::move(Xty), n, std::move(XtX), k, s2,
                          std::move(B0ib0), std::move(B0inv), bmean, bcov);
  return betadraw(bmean, P, betastar, flag, B1, lord);
}

mat betaregupdate_(vec y1, vec y2, mat X1, mat X2, double s21, double s22,
                   vec B0ib0, mat B0inv, vec& bmean, mat& bcov) {
  double r1 = std::sqrt(s21), r2 = std::sqrt(s22);
  // Dividing each group's rows by its own sd makes Xs'Xs = X1'X1/s21 + X2'X2/s22. Example: with
  // s21 = 4, the rows of X1 and y1 are halved.
  mat Xs = join_cols(X1 / r1, X2 / r2);
  vec ys = join_cols(y1 / r1, y2 / r2);
  mat P = B0inv + Xs.t() * Xs;
  // This block, unlike the single-variance ones, also writes bcov as P^-1.
  mat V = inv_sympd(P);
  bmean = V * (B0ib0 + Xs.t() * ys);
  bcov = V;
  return P;
}

vec betareggen_(vec y1, vec y2, mat X1, mat X2, int, double s21, double s22,
                vec B0ib0, mat B0inv, vec betastar, int flag, vec& bmean,
                mat& bcov, mat& B1, double& lord) {
  mat P = betaregupdate_(std::move(y1), std::move(y2), std::move(X1),
                         std::move(X2), s21, s22, std::move(B0ib0),
                         std::move(B0inv), bmean, bcov);
  return betadraw(bmean, P, betastar, flag, B1, lord);
}

double betaregupdate_(vec y, int, vec x, int, double s2, double B0ib0,
                      double B0inv, double& mean, double& variance) {
  double p = as_scalar(x.t() * x) / s2 + B0inv;
  mean = (as_scalar(x.t() * y) / s2 + B0ib0) / p;
  variance = 1.0 / p;
  return p;
}

double betareggen_(vec y, int n, vec x, int k, double s2, double B0ib0,
                   double B0inv, double betastar, int flag, double& mean,
                   double& variance, double& precision, double& lord) {
  precision = betaregupdate_(std::move(y), n, std::move(x), k, s2, B0ib0,
                             B0inv, mean, variance);
  // lord is the log of the N(mean, variance) density at betastar.
  double sd = std::sqrt(variance);
  double draw = mean + sd * rndn_();
  if (flag == 1) {
    double z = (betastar - mean) / sd;
    lord = -0.9189385332046727 - std::log(sd) - 0.5 * z * z;
  } else {
    lord = 0.0;
  }
  return draw;
}

teskreg betas2reggen1_(double yty, vec Xty, int n, mat XtX, int k, vec b0,
                       vec B0ib0, mat B0inv, double nu0, double d0,
                       vec betastar, double s2star, int flag) {
  // A carries no s2: conditionally on s2 the coefficients' covariance is s2 B1.
  mat A = B0inv + XtX;
  mat B1 = inv(A);
  // Symmetrising removes the rounding asymmetry of inv() before chol().
  B1 = (B1 + B1.t()) / 2.0;
  vec b1 = B1 * (B0ib0 + Xty);
  double q0 = as_scalar(b0.t() * B0inv * b0);
  double q1 = as_scalar(b1.t() * A * b1);
  mat L = chol(B1).t();
  double shape = (double(n) + nu0) / 2.0;
  // The gamma is drawn before the k normals, and that order fixes how R's stream is consumed.
  double G = rndg_(1, 1, shape)(0, 0);
  mat z = rndn_(k, 1);
  double scale = (yty + d0 + q0 - q1) / 2.0;
  // s2 = scale/G is an inverse-gamma draw with shape (n + nu0)/2 and scale (yty + d0 + q0 - q1)/2.
  double s2 = 1.0 / (G / scale);
  teskreg out;
  out.s2 = s2;
  // beta = b1 + sqrt(s2) L z has covariance s2 L L' = s2 B1.
  out.beta = b1 + std::sqrt(s2) * L * z;
  // Without flag 1, betaord and s2ord keep teskreg's NaN defaults.
  if (flag == 1) {
    out.betaord = pdfmvn1_(betastar, b1, A / s2star);
    // This is the log inverse-gamma density of s2star with the same shape and scale.
    out.s2ord = shape * std::log(scale) - lngamma_(shape) -
                (shape + 1.0) * std::log(s2star) - scale / s2star;
  }
  return out;
}

// ---- variance and precision ------------------------------------------------

double s2regupdate_(vec e, int n, double nu0, double d0, double& nu1) {
  // nu1 counts n as given, not the length of e.
  nu1 = double(n) + nu0;
  return dot(e, e) + d0;
}

double s2reggen_(vec e, int n, double nu0, double d0, double& nu1,
                 double& d1) {
  d1 = s2regupdate_(std::move(e), n, nu0, d0, nu1);
  // s2 = (d1/2)/G. tau2reggen_ uses the same update but returns G/(d1/2), the precision.
  return (d1 / 2.0) / rndg_(nu1 / 2.0);
}

double tau2reggen_(vec e, int n, double nu0, double d0, double& nu1,
                   double& d1) {
  d1 = s2regupdate_(std::move(e), n, nu0, d0, nu1);
  return rndg_(nu1 / 2.0) / (d1 / 2.0);
}

// ---- R face ----------------------------------------------------------------

Rcpp::List betaregupdate(vec y, mat X, double s2, vec B0ib0, mat B0inv) {
  mat P = B0inv + X.t() * X / s2;
  // Symmetrising guards chol() against rounding asymmetry. Lp is Armadillo's upper factor, with P
  // = Lp' Lp.
  P = (P + P.t()) / 2.0;
  vec bhat = solve(P, B0ib0 + X.t() * y / s2);
  mat Lp = chol(P);
  return Rcpp::List::create(Rcpp::Named("bhat") = bhat, Rcpp::Named("Lp") = Lp);
}
