#include "zuk/common.h"
#include "zuk/support/support.h"
#include "zuk/routines.h"
#include "zuk/toolkit/toolkit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Below this many observations a thread costs more to start than it saves.
const arma::uword grain = 256;

// The process that loaded the package. A process forked from it (parallel's
// mclapply and mcparallel, future's multicore plan) inherits a copy of the
// OpenMP runtime whose worker threads were not copied: its first parallel
// region would wait for them forever. Such a child runs every pass serially.
const pid_t loadpid = getpid();

int parsecount(const char* s, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  if (end == s || *end != '\0' || errno != 0 || v < 1 || v > 1024)
    Rcpp::stop("%s must be one whole number from 1 to 1024 (got \"%s\")", what, s);
  return static_cast<int>(v);
}

// What a refused option held, in the words its user would recognise.
std::string shown(SEXP v) {
  if (Rf_isFactor(v)) return "a factor";
  if (TYPEOF(v) == VECSXP) return "a list";
  if (Rf_length(v) != 1) return std::to_string(Rf_length(v)) + " values";
  switch (TYPEOF(v)) {
    case LGLSXP:
      return LOGICAL(v)[0] == NA_LOGICAL ? "NA" : LOGICAL(v)[0] ? "TRUE" : "FALSE";
    case INTSXP:
    case REALSXP:
      return fmtnum_(Rf_asReal(v));
    case STRSXP:
      return STRING_ELT(v, 0) == NA_STRING ? "NA" : "\"" + std::string(CHAR(STRING_ELT(v, 0))) + "\"";
    default:
      return std::string("an object of type ") + Rf_type2char(TYPEOF(v));
  }
}

int fromoption(SEXP v) {
  const char* what = "option zuk.threads";
  // a count set from a configuration file or a command line arrives as a
  // string, as the environment variable always does
  if (TYPEOF(v) == STRSXP && Rf_length(v) == 1 && STRING_ELT(v, 0) != NA_STRING &&
      !Rf_isFactor(v))
    return parsecount(CHAR(STRING_ELT(v, 0)), what);
  const bool number = (Rf_isInteger(v) || Rf_isReal(v)) && Rf_length(v) == 1;
  const double d = number ? Rf_asReal(v) : NA_REAL;
  if (!(d >= 1.0 && d <= 1024.0) || d != std::floor(d))
    Rcpp::stop("%s must be one whole number from 1 to 1024 (got %s)", what, shown(v).c_str());
  return static_cast<int>(d);
}

// The count a user gave, or 0 for none.
int given() {
  SEXP v = Rf_GetOption1(Rf_install("zuk.threads"));
  if (v != R_NilValue) return fromoption(v);
  if (const char* e = std::getenv("ZUK_NUM_THREADS"); e && *e)
    return parsecount(e, "ZUK_NUM_THREADS");
  return 0;
}

// Whether R says this process is a child forked by the parallel package
// (mclapply, mcparallel, and what builds on them). That covers a child that
// loads the package only after the fork, whose parent may have run OpenMP
// threads through another package: its runtime's copy waits for those
// threads too. Without the parallel namespace loaded no such fork was made.
bool rforkedchild() {
  if (Rf_findVarInFrame(R_NamespaceRegistry, Rf_install("parallel")) == R_UnboundValue)
    return false;
  SEXP fun = PROTECT(Rf_lang3(R_TripleColonSymbol, Rf_install("parallel"), Rf_install("isChild")));
  SEXP call = PROTECT(Rf_lang1(fun));
  int failed = 0;
  SEXP r = R_tryEvalSilent(call, R_BaseEnv, &failed);
  const bool child = !failed && Rf_asLogical(r) == TRUE;
  UNPROTECT(2);
  return child;
}

double readnumber(const std::string& file) {
  std::ifstream in(file);
  double v;
  return in >> v ? v : std::numeric_limits<double>::quiet_NaN();
}

// The processors a quota of quota microseconds per period allows; Inf for
// none ("max", -1, or a file that cannot be read).
double quotacpus(double quota, double period) {
  if (!(quota > 0.0) || !(period > 0.0)) return arma::datum::inf;
  return quota / period;
}

// The smallest quota on the path from dir up to root, ancestors included,
// since each of them caps the processes below it; get reads one folder's.
template <class F>
double alongpath(const std::string& root, std::string path, F get) {
  double most = arma::datum::inf;
  while (true) {
    most = std::min(most, get(root + path));
    if (path.empty() || path == "/") break;
    const auto cut = path.find_last_of('/');
    path = cut == std::string::npos ? "" : path.substr(0, cut);
  }
  return most;
}

double cgroup2(const std::string& dir) {
  std::ifstream in(dir + "/cpu.max");
  std::string quota;
  double period;
  if (!(in >> quota >> period) || quota == "max") return arma::datum::inf;
  return quotacpus(std::atof(quota.c_str()), period);
}

double cgroup1(const std::string& dir) {
  return quotacpus(readnumber(dir + "/cpu.cfs_quota_us"),
                   readnumber(dir + "/cpu.cfs_period_us"));
}

bool listshas(const std::string& list, const std::string& name) {
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ','))
    if (item == name) return true;
  return false;
}

// The default: half the processors leaves room for other work on the
// machine (and for hyper-threads, which add little to these passes), no more
// than a container's CPU quota allows; OMP_NUM_THREADS and OMP_THREAD_LIMIT
// still cap it as users of OpenMP expect.
int defaultcount() {
#ifdef _OPENMP
  // a quota rarely changes while a process runs, and reading it costs more
  // than a short pass
  static const double quota = cpuquota_("/sys/fs/cgroup", "/proc/self/cgroup");
  int t = std::max(1, omp_get_num_procs() / 2);
  t = std::min({t, omp_get_max_threads(), omp_get_thread_limit()});
  if (quota < t) t = static_cast<int>(std::floor(quota));
  // R CMD check asks packages to stay within 2 cores
  if (const char* c = std::getenv("_R_CHECK_LIMIT_CORES_");
      c && *c && std::string(c) != "false" && std::string(c) != "FALSE")
    t = std::min(t, 2);
  return std::max(t, 1);
#else
  return 1;
#endif
}

int omp_procs() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

int bywork(int t, arma::uword n) {
#ifdef _OPENMP
  const arma::uword most = std::max<arma::uword>(1, n / grain);
  return static_cast<int>(std::min<arma::uword>(t, most));
#else
  (void)t;
  (void)n;
  return 1;
#endif
}

}  // namespace

bool forkedchild_() {
  if (getpid() != loadpid) return true;
  // asked once, by the process that loaded the package: whether it is a
  // child does not change, and a child of its own is caught by its pid
  static const bool forked = rforkedchild();
  return forked;
}

void checkthreads_() { given(); }

double cpuquota_(const std::string& root, const std::string& cgroupfile) {
  std::ifstream in(cgroupfile);
  std::string line;
  double most = arma::datum::inf;
  // one line per hierarchy, "id:controllers:path"; id 0 with no
  // controllers is the unified hierarchy
  while (std::getline(in, line)) {
    const auto a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (controllers.empty()) {
      // a container usually sees its own group as the root of the tree
      most = std::min(most, alongpath(root + "/unified", path, cgroup2));
      most = std::min(most, alongpath(root, path, cgroup2));
    } else if (listshas(controllers, "cpu")) {
      for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"})
        most = std::min(most, alongpath(root + mount, path, cgroup1));
    }
  }
  return most;
}

namespace {

// The threads a pass over n may use, and whether the user gave the count.
int allowed(arma::uword n, bool& usergave) {
  const int t = given();
  usergave = t > 0;
  // read even in a child, so that a bad setting is an error everywhere
  if (forkedchild_()) return 1;
  return bywork(usergave ? t : defaultcount(), n);
}

}  // namespace

int nthreads_(arma::uword n) {
  bool usergave;
  return allowed(n, usergave);
}

int runnable_(const std::string& loadavg) {
  // "0.52 0.58 0.59 3/467 12345": the fourth field counts the tasks running
  // or ready to run now, the caller among them
  std::ifstream in(loadavg);
  std::string a, b, c, d;
  if (!(in >> a >> b >> c >> d)) return -1;
  const auto slash = d.find('/');
  if (slash == std::string::npos || slash == 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(d.c_str(), &end, 10);
  return end == d.c_str() + slash && v >= 0 && v < INT_MAX ? static_cast<int>(v) : -1;
}

bool threadchoice_::threaded() const { return probing ? !usethreads : usethreads; }

bool threadchoice_::trying() const { return probing && !usethreads && passes == 0; }

void threadchoice_::decline() {
  probing = false;
  interval = std::min(2.0 * interval, 4.0);
  wait = interval;
}

void threadchoice_::record(double seconds, double work) {
  if (!(seconds >= 0.0) || !(work > 0.0)) return;
  const bool t = threaded();
  span += seconds;
  done += work;
  ++passes;
  // A window of several passes, so that one pass delayed by the kernel is
  // weighed with the passes around it. An option on trial that turns out
  // slow ends its window early: a trial costs at most a tenth of the time
  // since the last one, or one pass.
  const double cap = probing ? std::min(0.05, 0.1 * interval) : 0.05;
  if (!((passes >= 3 && span >= 0.005) || span >= cap)) return;
  cost[t] = span / done;
  const double window = span;
  span = done = 0.0;
  passes = 0;
  // threads must save a fifth of the time to be worth what they take from
  // the machine's other work; an unmeasured option compares false
  const bool faster = cost[1] < 0.8 * cost[0];
  if (!probing) {
    wait -= window;
    // try the other option when its time comes, or at once where the
    // current one now looks the slower
    if (wait <= 0.0 || (!std::isnan(cost[!t]) && faster != usethreads)) probing = true;
    return;
  }
  if (faster == usethreads) {
    // the same choice again: try the other less often, up to a limit that
    // keeps a long run near the better of the two
    decline();
    return;
  }
  probing = false;
  usethreads = faster;
  interval = wait = 0.1;
}

int passthreads_::start(arma::uword n, double work) {
  timed = false;
  bool usergave;
  const int most = allowed(n, usergave);
  // a count the user gave is used as given
  if (usergave || most <= 1) return most;
  // Where the processors are already taken, the threads would only queue
  // behind the other work: the trial would cost a descheduled wait for
  // nothing. Where the count cannot be read, the trial decides.
  if (choice.trying()) {
    const int others = runnable_("/proc/loadavg") - 1;
    if (others >= 0 && others + most > omp_procs()) choice.decline();
  }
  timed = true;
  units = work > 0.0 ? work : static_cast<double>(n);
  began = std::chrono::steady_clock::now();
  return choice.threaded() ? most : 1;
}

void passthreads_::stop() {
  if (!timed) return;
  timed = false;
  const std::chrono::duration<double> s = std::chrono::steady_clock::now() - began;
  choice.record(s.count(), units);
}
