// Sampler support: the conditional-draw blocks shared by the samplers, the
// log-likelihood kernels, prior conversions, the Metropolis-Hastings step,
// ordinate averaging with the numerical standard error, posterior summary
// tables and the model-data record.
#ifndef ZUK_SUPPORT_H
#define ZUK_SUPPORT_H

#include "zuk/common.h"
#include <chrono>
#include <limits>
#include <string>

// ---- model-data record -----------------------------------------------------
// A plain aggregate: each producer fills only its own members. The doubles
// start as NaN so that a member its producer never wrote cannot pass for a
// number.
struct teskreg {
  arma::mat betam;
  arma::mat s2m;
  arma::mat tau2m;
  arma::mat lamm;
  arma::mat Vinv;
  arma::mat V;
  arma::mat B0inv;
  arma::mat A0;
  arma::mat A0inv;
  arma::mat Bw;
  double loglik = arma::datum::nan;
  double priorbeta = arma::datum::nan;
  double priors2 = arma::datum::nan;
  double postbeta = arma::datum::nan;
  double posts2 = arma::datum::nan;
  double priortau2 = arma::datum::nan;
  double posttau2 = arma::datum::nan;
  double logmarg = arma::datum::nan;
  double margnse = arma::datum::nan;
  double postlamst = arma::datum::nan;
  double priorlamst = arma::datum::nan;
  double v0 = arma::datum::nan;
  double d0 = arma::datum::nan;
  double s2 = arma::datum::nan;
  double betaord = arma::datum::nan;
  double s2ord = arma::datum::nan;
  arma::vec beta;
  arma::vec beta0r;
  arma::vec lamstv0;
  arma::vec lamstd0;
  arma::vec lammean;
  arma::vec grad;
  arma::vec mu;
  arma::field<arma::mat> Bls;
  arma::field<arma::mat> A0ls;
  arma::field<arma::mat> A0invls;
  arma::field<arma::mat> L0pls;
  arma::field<arma::mat> DBls;
  arma::field<arma::vec> beta0rls;
  arma::field<arma::vec> Kls;
  arma::ivec kf;
};

// ---- regression coefficient and variance blocks ----------------------------
// Matrix layout: returns the conditional precision, writes the mean.
arma::mat betaregupdate_(arma::vec y, int n, arma::mat X, int k, double s2,
                         arma::vec B0ib0, arma::mat B0inv, arma::vec& bmean,
                         arma::mat& bcov);
arma::vec betareggen_(arma::vec y, int n, arma::mat X, int k, double s2,
                      arma::vec B0ib0, arma::mat B0inv, arma::vec betastar,
                      int flag, arma::vec& bmean, arma::mat& bcov,
                      arma::mat& B1, double& lord);
// Cross-product layout: Xty = X'y, XtX = X'X formed once by the caller.
arma::mat betaregupdate1_(arma::vec Xty, int n, arma::mat XtX, int k,
                          double s2, arma::vec B0ib0, arma::mat B0inv,
                          arma::vec& bmean, arma::mat& bcov);
arma::vec betareggen1_(arma::vec Xty, int n, arma::mat XtX, int k, double s2,
                       arma::vec B0ib0, arma::mat B0inv, arma::vec betastar,
                       int flag, arma::vec& bmean, arma::mat& bcov,
                       arma::mat& B1, double& lord);
// The same block where the conditional precision P = B0inv + XtX / s2 stays
// the same for the whole run (a latent variance fixed at 1): P is factored
// and the factor inverted once, so that a draw costs two triangular products
// instead of a solve and a factorisation. Given the k normals betareggen1_
// would take from R's stream, a draw equals its draw up to rounding.
struct fixedbeta_ {
  arma::mat P, U, Uinv;  // P = U'U, U upper triangular
  arma::vec B0ib0;
  double s2;
  fixedbeta_(const arma::mat& XtX, double s2, const arma::vec& B0ib0,
             const arma::mat& B0inv);
  // the draw given X'y and its k standard normals e, drawn by the caller
  arma::vec draw(const arma::vec& Xty, const arma::vec& e, arma::vec& bmean) const;
  // log density of N(bmean, P^-1) at x
  double lpdf(const arma::vec& x, const arma::vec& bmean) const;
};
// Two groups of observations with their own variances.
arma::mat betaregupdate_(arma::vec y1, arma::vec y2, arma::mat X1,
                         arma::mat X2, double s21, double s22,
                         arma::vec B0ib0, arma::mat B0inv, arma::vec& bmean,
                         arma::mat& bcov);
arma::vec betareggen_(arma::vec y1, arma::vec y2, arma::mat X1, arma::mat X2,
                      int unused, double s21, double s22, arma::vec B0ib0,
                      arma::mat B0inv, arma::vec betastar, int flag,
                      arma::vec& bmean, arma::mat& bcov, arma::mat& B1,
                      double& lord);
// One regressor: returns the precision, writes mean and variance.
double betaregupdate_(arma::vec y, int n, arma::vec x, int k, double s2,
                      double B0ib0, double B0inv, double& mean,
                      double& variance);
double betareggen_(arma::vec y, int n, arma::vec x, int k, double s2,
                   double B0ib0, double B0inv, double betastar, int flag,
                   double& mean, double& variance, double& precision,
                   double& lord);
// One conjugate normal-inverse-gamma draw of (beta, s2).
teskreg betas2reggen1_(double yty, arma::vec Xty, int n, arma::mat XtX, int k,
                       arma::vec b0, arma::vec B0ib0, arma::mat B0inv,
                       double nu0, double d0, arma::vec betastar,
                       double s2star, int flag);
double s2regupdate_(arma::vec e, int n, double nu0, double d0, double& nu1);
double s2reggen_(arma::vec e, int n, double nu0, double d0, double& nu1,
                 double& d1);
double tau2reggen_(arma::vec e, int n, double nu0, double d0, double& nu1,
                   double& d1);
Rcpp::List betaregupdate(arma::vec y, arma::mat X, double s2, arma::vec B0ib0,
                         arma::mat B0inv);

// ---- ordinate averaging and numerical standard error -----------------------
double pdfavg_(arma::rowvec lx, arma::rowvec& w);
double margnse_(arma::mat W, int L);
arma::mat gibbsnw_(arma::mat W, int L, arma::vec& wbar);
double margmhnse_(arma::mat W, arma::ivec s, int L);
arma::vec autocor_(arma::vec x, int L);
arma::mat gibbscor_(arma::mat M, int L);

// ---- Metropolis-Hastings step ----------------------------------------------
arma::vec mhstep_(arma::vec cand, arma::vec cur, double lpcand, double lpcur,
                  double lqcur, double lqcand, double& lp, double& lq,
                  int& acc);
// The same decision with its uniform u drawn beforehand by the caller.
arma::vec mhstep_(double u, arma::vec cand, arma::vec cur, double lpcand,
                  double lpcur, double lqcur, double lqcand, double& lp,
                  double& lq, int& acc);

// ---- log-likelihood kernels ------------------------------------------------
double likreg_(arma::vec y, arma::mat X, arma::vec beta, double s2);
double likregv_(arma::vec y, arma::mat X, arma::vec beta, arma::vec s2v);
double likreg1_(arma::vec y, arma::mat X, arma::vec beta, double h);
double likregt_(arma::vec y, arma::mat X, arma::vec beta, double s2,
                double nu);
double likregtv_(arma::vec y, arma::mat X, arma::vec beta, arma::vec s2v,
                 double nu);
double likreg_(arma::vec y1, arma::vec y2, arma::mat X1, arma::mat X2,
               arma::vec beta, double s2_1, double s2_2);
double likregt_(arma::vec y1, arma::vec y2, arma::mat X1, arma::mat X2,
                arma::vec beta, double s2_1, double s2_2, double nu);
double likbinprob_(arma::vec y, arma::mat X, arma::vec beta);
double likbinregt_(arma::vec y, arma::mat X, arma::vec beta, double nu);
// log P(L <= x), or log P(L > x) when upper, for the link distribution L:
// standard normal when nu is +Inf, Student-t with nu degrees of freedom
// otherwise.
double lnlinkp_(double x, double nu, bool upper);
double likbinprobl_(arma::vec y, arma::mat X, arma::vec beta);
arma::mat likbinproblgradhess_(arma::vec y, arma::mat X, arma::vec beta,
                               arma::mat& V);
double liksure_(arma::vec y, int n, int d, arma::mat X, arma::vec beta,
                arma::mat Omega);
double liksuret_(arma::vec y, int n, int d, arma::mat X, arma::vec beta,
                 arma::mat Ominv, double nu);
double likmvr_(arma::mat Y, arma::mat X, arma::mat B, arma::mat Siginv);
double likmvrt_(arma::mat Y, arma::mat X, arma::mat B, arma::mat Siginv,
                double nu);

// ---- prior hyper-parameter conversions --------------------------------------
Rcpp::List paramb_(double pmean, double psd);
double paramig_(double m, double s, double& nu);
double paramg_(double m, double s, double& nu);
arma::vec paramgv_(arma::vec m, arma::vec s, arma::vec& nu);
double gammsd_(double nu, double delta, double& sd);
arma::vec gammsdv_(arma::vec nu, arma::vec delta, arma::vec& sd);
double igammsd_(double nu, double delta, double& sd);
arma::vec diricms_(arma::vec alpha, arma::vec& sd);
arma::mat paramwish_(double nu, arma::mat Sigma);

// ---- latent utilities and Student-t weights --------------------------------
arma::vec zgenbinprobit(arma::vec y, int n, arma::vec mu, arma::vec sqrtlam);
// The probit chain's latent block, iteration after iteration: z as
// zgenbinprobit(y, n, X beta, 1) draws it (the same uniforms, the same
// doubles) and X'z, summed over fixed blocks of rows in a fixed order so that
// neither depends on the thread count. R's generator is kept busy alongside:
// while other threads form this iteration's utilities and X'z, the calling
// thread draws the knext normals that follow its uniforms in R's stream (the
// coefficient draw's) and, unless last, the next iteration's uniforms. R's
// stream is consumed in the order of drawing each when it is used, so the
// chain equals one of zgenbinprobit and rndn_(knext) in turn. y and X are
// held by reference and must outlive the pass.
class probitpass_ {
 public:
  probitpass_(const arma::vec& y, const arma::mat& X, arma::uword knext);
  arma::vec next(const arma::vec& beta, arma::vec& e, bool last);
  // the utilities of the last iteration
  const arma::vec& utilities() const { return z; }

 private:
  const arma::vec& y;
  const arma::mat& X;
  arma::uword knext;
  arma::vec u, unext, z;
  arma::mat part;
  bool ready = false;  // u holds this iteration's uniforms
};
arma::vec zgenbinprobit_(arma::vec y, int n, arma::vec mu, arma::vec sqrtlam);
arma::vec zgenbintprobit_(arma::vec y, int n, arma::vec mu, double nu);
arma::vec lamreggen_(arma::vec y, int n, arma::mat X, arma::vec beta,
                     double s2, double nu);
double nureggen_(arma::vec y, arma::mat X, arma::vec beta, double s2,
                 arma::vec nugrid, arma::vec nuprior, arma::vec& nupost);
double nubinreggen_(arma::vec y, arma::mat X, arma::vec beta,
                    arma::vec nugrid, arma::vec nuprior, arma::vec& nupost);

// ---- posterior summary tables ----------------------------------------------
arma::vec ineff_(arma::mat M);
Rcpp::NumericMatrix mcmc_(arma::mat M);
arma::mat summary_(arma::mat M);
arma::mat summaryout_(arma::mat M);
Rcpp::NumericMatrix nummatwithcolnames_(arma::mat S);
Rcpp::NumericMatrix nummatwithcolnames_(arma::mat S,
                                        Rcpp::CharacterVector names);
Rcpp::NumericMatrix nummatwithcolnames0_(arma::mat S);
Rcpp::NumericMatrix nummatwithcolnamesout_(arma::mat S);

// ---- what every chain shares: progress blocks and argument checks --------
// Whether a progress block follows iteration g (0-based over burn-in and
// retained draws alike): (g + 1)/printevery is a whole number. A printevery of
// 0 gives NaN and so never prints.
bool printnow_(int g, double printevery);
// The lines of a block, each flushed to the process's standard output (not R's
// console): "this is g" with g + 1, then "this is <name>" with a column as one
// row and an empty line, or with a number, and the closing asterisks.
void printg_(int g);
void printitem_(const std::string& name, const arma::vec& x);
void printitem_(const std::string& name, double x);
void printend_();
// The whole block after iteration g when printnow_ says so: the coefficients
// under bname, then (in the second form) one scalar summary under name.
void printblock_(int g, double printevery, const std::string& bname,
                 const arma::vec& beta);
void printblock_(int g, double printevery, const std::string& bname,
                 const arma::vec& beta, const std::string& name, double x);
// Ends the call as R's interrupt condition where the user has interrupted
// it (Ctrl-C), and as R's error where R raises one while it looks for events
// (a time limit reached); R's generator state is written back as at any other
// end of the call. It looks at most every 50 ms, so a loop may call it on
// every iteration, and a cheap step every few hundred. Only the calling
// thread, outside any parallel region, may call it.
void checkinterrupt_();
// R errors for arguments the chains cannot run on: a negative burn-in or
// retained count (or a total beyond int), non-finite data, and prior moments
// of a variance that define no inverse gamma, binary outcomes other than 0 and 1.
void checkcounts_(int n0, int m);
// R error unless m retained draws are enough for what the sampler summarises
// them by, checked before any iteration: the numerical standard error takes
// autocovariances at 20 lags, so each averaged run of round(share m) draws
// needs 21 of them (share below 1 where an ordinate run is shorter than the
// main one); a sampler without it needs at least one draw (nse false).
void checkretained_(int m, bool nse = true, double share = 1.0);
void checkfinite_(const arma::mat& A, const std::string& name);
void checkvarprior_(double mean, double sd);
void checkbinary_(const arma::vec& y);
// R error unless y holds counts: finite and not negative. Whole numbers are
// not required, since the likelihood's log-factorial is the log-gamma
// function, defined between them.
void checkcountdata_(const arma::vec& y, const std::string& name);
// R error unless every degrees of freedom in nu is positive and finite: a
// non-positive value describes no Student-t and runs the chain on NaN.
void checkdf_(const arma::vec& nu, const std::string& name);
// R error unless A is square, symmetric (to rounding) and positive definite;
// name says which argument, what says what it is ("prior covariance").
void checkpd_(const arma::mat& A, const std::string& name,
              const std::string& what = "a covariance or precision matrix");
// R error unless a count, size or dimension is at least lo and at most hi:
// an NA integer arrives as the most negative int and must never reach an
// allocation.
void checkcount_(int n, const std::string& name, int lo = 0,
                 int hi = std::numeric_limits<int>::max());
// R errors for a prior or data argument of the wrong size, before any work
// (otherwise the matrix library stops deep in the chain with a message that
// names no argument): "<name> must be r x c (<what>), not R x C" and
// "<name> must have n elements (<what>), not N", what saying what fixes the
// size ("one row and column per column of X").
void checkshape_(const arma::mat& A, arma::uword rows, arma::uword cols,
                 const std::string& name, const std::string& what);
void checklength_(const arma::mat& v, arma::uword n, const std::string& name,
                  const std::string& what);
// R error unless the named design has at least one column: without one there
// is no coefficient to sample, and the size checks of its prior would blame
// the prior for the design.
void checkcolumns_(const arma::mat& X, const std::string& name);
// The sizes of a normal prior (mean b0, covariance or precision B0) on the k
// coefficients of the columns of the named design: one entry, row and column
// per column.
void checknormalprior_(const arma::vec& b0, const arma::mat& B0, arma::uword k,
                       const std::string& b0name, const std::string& B0name,
                       const std::string& design);
// R error unless nu is finite and greater than 2: the error variance
// tau2 nu/(nu - 2) of Student-t errors exists only then.
void checktvar_(double nu);

// ---- threads of the per-observation passes ---------------------------------
// How many threads a pass over n independent observations may use: the R
// option zuk.threads, else the environment variable ZUK_NUM_THREADS, else
// the default: half the processors, no more than the process's CPU quota, the
// OpenMP limits, and 2 under R CMD check's core limit; fewer where n would
// give a thread too little work. 1 is the serial path, and the only one in a
// process forked after the package was loaded. It reads R's state, so only
// the calling thread may ask; the passes draw every random number before
// they split and never sum across threads, so a chain's output does not
// depend on the count.
int nthreads_(arma::uword n);
// Whether this process was forked from the one that loaded the package, or
// (by R's own account) from an R session before it loaded the package.
bool forkedchild_();
// Reads and checks the thread setting, so that a routine with threaded
// passes refuses a bad one before its first draw, not after.
void checkthreads_();
// The processors that the control groups listed in cgroupfile (as
// /proc/self/cgroup lists them) allow, under the cgroup tree mounted at root:
// the smallest CPU quota over the groups and their ancestors, version 1
// (cpu.cfs_quota_us / cpu.cfs_period_us) or 2 (cpu.max); Inf for none.
double cpuquota_(const std::string& root, const std::string& cgroupfile);

// Whether a site's passes go on one thread or on the default count, from
// their measured times per unit of work. Under the default, a machine whose
// processors are busy with other work can deschedule one of a pass's
// threads, and the pass then waits a whole time slice for it at the end of
// its parallel region, many times the serial pass. So passes start serial;
// after 20 ms of them the threads are tried, and each option is timed over
// windows of passes. The faster is kept (threads only where
// they save a fifth), and the other tried again from time to time, less often
// while the choice stands, so that a change in the machine's load is noticed.
struct threadchoice_ {
  // whether the next pass should run on the threads
  bool threaded() const;
  // whether that pass would begin a trial of the threads
  bool trying() const;
  // lets that trial go as if the threads had lost it
  void decline();
  // the pass just run, as threaded() said, took seconds for work units
  void record(double seconds, double work);

 private:
  bool usethreads = false, probing = false;
  double cost[2] = {arma::datum::nan, arma::datum::nan};  // seconds per unit
  double span = 0.0, done = 0.0;  // the current window's time and work
  int passes = 0;
  // seconds of passes between trials; the first comes soon, since a trial
  // on a busy machine is let go before it starts (passthreads_) or cut short
  double interval = 0.1, wait = 0.02;
};

// The tasks running or ready to run on the machine now, the caller among
// them, as a loadavg file (/proc/loadavg) gives them; -1 where it cannot be
// read.
int runnable_(const std::string& loadavg);

// One site of threaded passes, kept for the life of the process (a routine
// called from R once per iteration learns across calls):
//   static passthreads_ site;
//   const int nt = site.start(n);  ...the pass on nt threads...  site.stop();
// A count the user gave is used as given; in a forked child every pass is
// serial; otherwise the site's threadchoice_ picks one thread or the
// default count, trying the threads only where the machine has processors
// free for them. work weighs the pass's time (default n).
struct passthreads_ {
  int start(arma::uword n, double work = 0.0);
  void stop();
  threadchoice_ choice;

 private:
  bool timed = false;
  double units = 0.0;
  std::chrono::steady_clock::time_point began;
};

// ---- residual cross-products from fixed cross-products ----------------------
// E'E for E = Y - Z B at many B without a pass over the n rows: with a fixed
// reference Bref, E0 = Y - Z Bref, S0 = E0'E0, C = Z'E0 and D = B - Bref,
// E'E = S0 - C'D - D'C + D'(Z'Z)D, O(k^2 d) per B. Bref near the fit keeps
// every term of the size of E'E itself. at() says false (and leaves S
// unusable) where the terms are so much larger than a diagonal of E'E (a fit
// with almost no residual, or a quadratic form that cancels) that rounding
// could cost more than about 1e-12 of it: the caller then forms E directly.
struct rescross_ {
  arma::mat ZtZ, absZtZ, C, S0, Bref;
  rescross_(const arma::mat& Y, const arma::mat& Z, const arma::mat& ZtZ_,
            const arma::mat& Bref_);
  // from the parts, where Z is never formed whole (E0 = Y - Z Bref)
  static rescross_ parts(arma::mat ZtZ, arma::mat C, arma::mat S0, arma::mat Bref);
  bool at(const arma::mat& B, arma::mat& S) const;

 private:
  rescross_() = default;
};

#endif
