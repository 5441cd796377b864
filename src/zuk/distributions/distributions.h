// Probability distributions: random draws taken from R's generator, so that
// R's set.seed reproduces a run, and the log densities of the same families.
// Sizes come before parameters; matrices of draws are filled column by column.
// Every density returns a natural logarithm, element by element, never a sum.
#ifndef ZUK_DISTRIBUTIONS_H
#define ZUK_DISTRIBUTIONS_H

#include "zuk/common.h"

// ---- uniform and normal draws ----------------------------------------------
arma::mat rndu_(int nr, int nc);
arma::vec rndu_(int n);
double rndu_();
arma::mat rndu1_(int nr, int nc, double lo, double hi);
arma::mat rndn_(int nr, int nc);
arma::vec rndn_(int n);
double rndn_();
// n draws into p, the very values rndu_(n) and rndn_(n) give, allocating
// nothing and raising no R error: so the calling thread may draw them inside
// a parallel region, while other threads compute. The caller holds the
// generator's state (rngchain_).
void fillu_(double* p, arma::uword n);
void filln_(double* p, arma::uword n);

// ---- beta and chi-square draws ---------------------------------------------
double rndb_(double shape1, double shape2);
double rndb_(double shape1, int shape2);
arma::vec rndb_(int n, double shape1, double shape2);
arma::vec rndb_(int n, double shape1, int shape2);
arma::mat rndb_(int nr, int nc, double shape1, double shape2);
arma::vec rndc_(int n, double df);
arma::mat rndc_(int nr, int nc, double df);
double rndc_(double df);
arma::vec rndc_(arma::vec df);
arma::mat rndc_(arma::mat df);

// ---- gamma and inverse-gamma draws (shape and rate; shape and scale) --------
arma::mat rndg_(int nr, int nc, double shape);
arma::mat rndg_(int nr, int nc, double shape, double rate);
double rndg_(double shape);
double rndg_(double shape, double rate);
arma::vec rndg_(arma::vec shape);
arma::mat rndg_(arma::mat shape);
double rndig_(double shape, double scale);
arma::vec rndig_(int n, double shape, double scale);
arma::mat rndig_(int nr, int nc, double shape, double scale);
// rndg_(shape, rate) for a parameter the chain must keep positive: a draw of
// positive shape and positive finite rate that fell below DBL_MIN (R returns 0
// for a tiny shape about once in a thousand draws at shape 0.01, and the rate
// can push a small draw out of the normal range) is DBL_MIN, whose log and
// reciprocal stay finite, as a subnormal's reciprocal does not. Every other
// draw, and the generator calls, are those of rndg_.
double rndgpos_(double shape, double rate);
arma::vec rndgale1_(int n, double shape);
arma::mat rndgale1_(int nr, int nc, double shape);
arma::mat rndgnew_(int nr, int nc, double shape);

// ---- Dirichlet, Wishart and inverse-Wishart draws ---------------------------
arma::vec rndiric_(arma::vec conc);
arma::vec randiric_(arma::vec conc);
arma::mat rndw_(double df, arma::mat S);
arma::mat rndiw_(double df, arma::mat S);

// ---- truncated normal, Student-t and tobit draws (normal draws take a variance)
double rndnab_(double mu, double s2, double a, double b);
arma::mat rndnab_(arma::mat mu, arma::mat s2, double a, double b);
double rndnna_(double mu, double s2, double a);
arma::mat rndnna_(arma::mat mu, double s2, double a);
arma::mat rndnna_(arma::mat mu, arma::mat s2, double a);
arma::mat rndnna_(arma::mat mu, arma::mat s2, arma::mat a);
int fcdn_(arma::vec x, arma::vec mu, arma::mat S, arma::mat P, int j,
          double& cmean, double& csd);
double rndt_(double nu, double mu, double s2);
double rndt_();
arma::vec rndt_(int n, double nu);
arma::vec zigenmvtobit_(arma::vec z, arma::vec pos, arma::vec mu, arma::mat S,
                        arma::mat P, arma::vec zstar, int flag, double& lp);

// ---- integer and discrete draws ----------------------------------------------
arma::vec rndint_(int n, int m);
int rndint_(int n);
arma::ivec rndintwr_(arma::ivec x, int m);
arma::uvec rndintwr_(arma::uvec x, int m);
arma::ivec discrete1_(int n, int m);
arma::vec rndint1_(arma::vec x, int m);
arma::vec discret1_(arma::vec x, int m);
arma::vec discret1_(arma::vec x, arma::vec p, int m);
int discret1_(arma::ivec labels, arma::vec p);
int discret1rcpp_(Rcpp::IntegerVector labels, arma::vec p);
arma::vec discret3_(arma::mat P);
arma::vec discret3_(arma::vec x, arma::vec p, int m);
arma::mat discret3_(arma::mat X, arma::vec p, int m);
arma::vec discret3_(arma::mat X, arma::mat P);

// ---- permutations and random index blocks (0-based positions) ----------------
arma::mat rndper_(arma::mat X);
arma::uvec rndper_(arma::uvec x);
arma::field<arma::uvec> rndblocks_(int n, double p);
arma::field<arma::uvec> rndblock_(int n, double p);
Rcpp::List rndblocks(int n, double p);

// ---- multivariate normal and t draws; the second generator set ---------------
// Upper Cholesky factor U of the symmetric part (A + A')/2, U'U = (A + A')/2;
// the library's "addition" error for a non-square A, "chol(): decomposition
// failed" when the symmetric part is not positive definite.
arma::mat symchol_(arma::mat A);
arma::vec rndmvn_(arma::vec mu, arma::mat V);
arma::vec rndmvn1_(arma::vec mu, arma::mat P);
arma::vec rndmvt_(double nu, arma::vec mu, arma::mat V);
arma::vec rndmvt1_(double nu, arma::vec mu, arma::mat P);
arma::vec rnorma(int n);
double rnorma();
arma::vec rchisqa(int n, double df);
double rchisqs(double df);
double rta(double nu, double mu, double s2);
arma::vec rmvta(double nu, arma::vec mu, arma::mat V);

// ---- multivariate normal log densities (precision form) ----------------------
double pdfmvn1_(arma::vec x, arma::vec mu, arma::mat P);
arma::vec pdfmvn1_(arma::mat x, arma::mat mu, arma::mat P);
double pdfmvn1a_(arma::vec x, arma::vec mu, arma::mat R);
double dmvn2(arma::vec x, arma::vec mu, arma::mat R);
arma::vec pdfmvn2_(arma::vec x, arma::vec mu, arma::mat P, arma::rowvec w);
arma::vec pdfmvn2_(double x, double mu, double P, arma::rowvec w);
arma::vec pdfmvn2_(double x, arma::rowvec mu, double P, arma::rowvec w);
double pdfmvn1(arma::vec x, arma::vec mu, arma::mat P);

// ---- multivariate t log densities (precision-type scale) ---------------------
double pdfmvt1_(double x, double mu, double P, double nu);
double pdfmvt1_(arma::vec x, arma::vec mu, arma::mat P, double nu);
arma::vec pdfmvt1_(arma::mat x, arma::mat mu, arma::mat P, double nu);
arma::vec pdfmvt2_(arma::vec x, arma::vec mu, arma::mat P, arma::rowvec w,
                   arma::vec nu);
arma::vec pdfmvt2_(double x, double mu, double P, arma::rowvec w, arma::vec nu);
arma::vec pdfmvt2r_(double x, arma::rowvec mu, double P, arma::rowvec w,
                    arma::vec nu);
double pdfmvt1(arma::vec x, arma::vec mu, arma::mat P, double nu);

// ---- Wishart, inverse-Wishart and Dirichlet log densities --------------------
double pdfwish1_(arma::mat x, arma::mat Sinv, double nu);
double pdfiwish1_(arma::mat x, arma::mat S, double nu);
double pdfdir_(arma::vec x, arma::vec a);

// ---- normal log densities (variance, standard deviation, precision) ----------
double pdfn1_(double x);
arma::vec pdfn1_(arma::vec x);
arma::rowvec pdfn1_(arma::rowvec x);
arma::mat pdfn1_(arma::mat x);
double pdfnor1_(double x, double mu, double s2);
double pdfnor1s(double x, double mu, double s2);
arma::vec pdfnor1_(double x, arma::vec mu, arma::vec s2);
arma::vec pdfnorsd1_(double x, arma::vec mu, arma::vec sd);
arma::vec pdfnorsd1_(arma::vec x, arma::vec mu, arma::vec sd);
arma::vec pdfnor1_(arma::vec x, arma::vec mu, arma::vec s2);
arma::vec pdfnor1_(arma::vec x, arma::vec mu, double s2);
arma::vec pdfnor1vvd_(arma::vec x, arma::vec mu, double s2);
arma::vec pdfnor11_(arma::vec x, arma::vec mu, double P);
arma::mat pdfnor1_(arma::mat x, arma::mat mu, arma::mat s2);
arma::mat pdfnor1_(arma::mat x, arma::mat mu, double s2);
arma::mat pdfnor1_(arma::vec x, arma::mat mu, arma::mat s2);
arma::mat pdfnor1_(arma::mat x, arma::vec mu, double s2);
arma::mat pdfnor1_(arma::vec x, arma::mat mu, double s2);
double pdfnor1ab_(double x, double mu, double s2, double a, double b);

// ---- Student-t log densities (squared scale s2, or scale sd) -----------------
double pdft1_(double x, double mu, double s2, double nu);
arma::vec pdft1_(arma::vec x, arma::vec mu, double s2, double nu);
arma::vec pdft1vvv_(arma::vec x, arma::vec mu, arma::vec s2, double nu);
arma::vec pdft1vvvv_(arma::vec x, arma::vec mu, arma::vec s2, arma::vec nu);
arma::vec pdftsd1_(arma::vec x, arma::vec mu, arma::vec sd, double nu);

// ---- gamma (shape, rate) and inverse-gamma (shape, scale) log densities ------
double pdfg1_(double x, double a, double b);
arma::vec pdfg1_(arma::vec x, arma::vec a, arma::vec b);
arma::vec pdfg1_(double x, arma::vec a, arma::vec b);
arma::rowvec pdfg1r_(double x, arma::rowvec a, arma::rowvec b);
arma::mat pdfg1_(arma::mat x, arma::mat a, arma::mat b);
arma::mat pdfg1_(arma::vec x, arma::mat a, arma::mat b);
arma::mat pdfg1_(double x, arma::mat a, arma::mat b);
double pdfig1_(double x, double a, double b);
arma::vec pdfig1vvv_(arma::vec x, arma::vec a, arma::vec b);
arma::vec pdfig1_(double x, arma::vec a, arma::vec b);
arma::rowvec pdfig1r_(double x, arma::rowvec a, arma::rowvec b);
arma::mat pdfig1_(arma::mat x, arma::mat a, arma::mat b);
arma::mat pdfig1vmm_(arma::vec x, arma::mat a, arma::mat b);
arma::mat pdfig1_(double x, arma::mat a, arma::mat b);

// Holds R's generator state for a whole chain: read once when constructed and
// written back once when destroyed (also when an error unwinds), instead of by
// the scope around every scalar draw. The draws and their order are the same.
struct rngchain_ {
  Rcpp::RNGScope scope;
  Rcpp::SuspendRNGSynchronizationScope hold;
};

#endif
