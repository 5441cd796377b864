// Per-observation passes on several threads, and residual cross-products
// from fixed cross-products.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "zuk/support/support.h"
#include "zuk/distributions/distributions.h"
#include "support_r.h"

using namespace arma;

TEST(SupportThreads, ProbitLatentDrawsDoNotDependOnTheThreadCount) {
  Rcpp::RNGScope scope;
  // enough observations for several threads, with some far in both tails
  reval("set.seed(3); n <- 6000; y <- rbinom(n, 1, 0.5); mu <- rnorm(n, sd = 3);"
        "mu[1:20] <- c(-40, 40, -9, 9)[rep(1:4, 5)]; sl <- sqrt(rgamma(n, 2, 2))");
  const vec y = rvec("y"), mu = rvec("mu"), sl = rvec("sl");
  reval("options(zuk.threads = 1)");
  EXPECT_EQ(nthreads_(6000), 1);
  rseed(5);
  const vec z1 = zgenbinprobit(y, 6000, mu, sl);
  const double after1 = rnum("runif(1)");
  reval("options(zuk.threads = 4)");
  EXPECT_EQ(nthreads_(6000), 4);
  EXPECT_EQ(nthreads_(300), 1);  // too little work to split
  rseed(5);
  const vec z4 = zgenbinprobit(y, 6000, mu, sl);
  const double after4 = rnum("runif(1)");
  // the serial form over whole vectors
  rseed(5);
  const vec zs = zgenbinprobit_(y, 6000, mu, sl);
  reval("options(zuk.threads = NULL)");
  EXPECT_TRUE(approx_equal(z1, z4, "absdiff", 0));
  EXPECT_TRUE(approx_equal(z1, zs, "absdiff", 0));
  EXPECT_EQ(after1, after4);
  EXPECT_TRUE(z1.is_finite());
  EXPECT_TRUE(all(z1.elem(find(y == 1)) > 0));
  EXPECT_TRUE(all(z1.elem(find(y == 0)) < 0));
}

TEST(SupportThreads, SettingFromOptionOrEnvironment) {
  reval("Sys.setenv(ZUK_NUM_THREADS = '3')");
  EXPECT_EQ(nthreads_(100000), 3);
  reval("options(zuk.threads = 2)");
  EXPECT_EQ(nthreads_(100000), 2);  // the option comes first
  reval("options(zuk.threads = NULL); Sys.setenv(ZUK_NUM_THREADS = 'two')");
  EXPECT_THROW(nthreads_(100000), std::exception);
  reval("Sys.unsetenv('ZUK_NUM_THREADS')");
  for (const char* bad : {"0", "1.5", "NA", "c(1, 2)", "'two'", "TRUE", "list(2)"}) {
    reval(std::string("options(zuk.threads = ") + bad + ")");
    EXPECT_THROW(nthreads_(100000), std::exception) << bad;
    EXPECT_THROW(checkthreads_(), std::exception) << bad;
  }
  reval("options(zuk.threads = '2')");
  EXPECT_EQ(nthreads_(100000), 2);
  reval("options(zuk.threads = NULL)");
  EXPECT_GE(nthreads_(100000), 1);
  EXPECT_EQ(nthreads_(10), 1);
}

TEST(SupportThreads, ResidualCrossProductsEqualTheDirectPass) {
  reval("set.seed(11); n <- 500; k <- 4; d <- 3;"
        "Z <- cbind(1, matrix(rnorm(n * (k - 1)), n));"
        "Y <- Z %*% matrix(rnorm(k * d), k) + matrix(rnorm(n * d), n) * c(1, 0.1, 5)");
  const mat Y = rmat("Y"), Z = rmat("Z");
  const mat ZtZ = Z.t() * Z;
  const mat Bols = solve(ZtZ, Z.t() * Y);
  const rescross_ rc(Y, Z, ZtZ, Bols + 0.01);
  for (double step : {0.0, 0.001, 0.1, 3.0}) {
    const mat B = Bols + step * mat(rmat("matrix(rnorm(12), 4)"));
    const mat E = Y - Z * B;
    const mat direct = E.t() * E;
    mat S;
    ASSERT_TRUE(rc.at(B, S)) << step;
    EXPECT_TRUE(approx_equal(S, direct, "reldiff", 1e-11)) << step;
    EXPECT_TRUE(S.is_symmetric());
  }
  // a column-vector response, as the single-equation sampler uses it
  const rescross_ r1(Y.col(0), Z, ZtZ, Bols.col(0));
  mat S1;
  const vec b = Bols.col(0) + 0.05;
  ASSERT_TRUE(r1.at(b, S1));
  EXPECT_NEAR(S1(0, 0), dot(Y.col(0) - Z * b, Y.col(0) - Z * b), 1e-11 * S1(0, 0));
  mat bad;
  EXPECT_THROW(r1.at(vec(3, fill::zeros), bad), std::exception);
  EXPECT_THROW(rescross_(Y, Z.cols(0, 2), ZtZ, Bols), std::exception);
}

TEST(SupportThreads, ResidualCrossProductsRefuseWhereTheyWouldCancel) {
  // an almost exact fit: the residual sum is some 1e-20 of the terms
  reval("set.seed(12); n <- 200; Z <- cbind(1, rnorm(n)); y <- drop(Z %*% c(1e4, -2e4)) + 1e-6 * rnorm(n)");
  const mat Z = rmat("Z");
  const vec y = rvec("y");
  const mat ZtZ = Z.t() * Z;
  const rescross_ rc(y, Z, ZtZ, vec{0.0, 0.0});
  mat S;
  EXPECT_FALSE(rc.at(vec{1e4, -2e4}, S));
  // far from the fit the terms no longer cancel much
  EXPECT_TRUE(rc.at(vec{0.0, 1.0}, S));
  const vec e = y - Z * vec{0.0, 1.0};
  EXPECT_NEAR(S(0, 0), dot(e, e), 1e-11 * dot(e, e));
}

TEST(SupportThreads, ProbitChainPassDrawsAsTheGeneralBlockInTurn) {
  // the generator's state held for the whole test, as a routine holds it
  const rngchain_ rng;
  reval("set.seed(4); n <- 5000; X <- cbind(1, matrix(rnorm(n * 3), n));"
        "b <- c(0.3, -1, 2, 0.5); y <- as.numeric(drop(X %*% b) + rnorm(n) > 0)");
  const mat X = rmat("X");
  const vec y = rvec("y"), b = rvec("b");
  const std::vector<vec> betas{b, b + 0.1, b - 0.2};
  // the reference: the general latent block at X beta with unit scales, then
  // the coefficient draw's normals
  rseed(21);
  std::vector<vec> zs, es;
  for (const vec& beta : betas) {
    zs.push_back(zgenbinprobit(y, 5000, X * beta, ones<vec>(5000)));
    es.push_back(rndn_(4));
  }
  const double after = rndu_();
  std::vector<vec> xz1;
  for (int threads : {1, 4}) {
    reval("options(zuk.threads = " + std::to_string(threads) + ")");
    rseed(21);
    probitpass_ pass(y, X, 4);
    vec e;
    for (size_t g = 0; g < betas.size(); ++g) {
      const vec xz = pass.next(betas[g], e, g + 1 == betas.size());
      EXPECT_TRUE(approx_equal(pass.utilities(), zs[g], "absdiff", 0)) << threads << " threads";
      EXPECT_TRUE(approx_equal(e, es[g], "absdiff", 0)) << threads << " threads";
      EXPECT_TRUE(approx_equal(xz, vec(X.t() * zs[g]), "reldiff", 1e-12)) << threads << " threads";
      // X'z itself does not depend on the thread count either
      if (threads == 1) xz1.push_back(xz);
      else EXPECT_TRUE(approx_equal(xz, xz1[g], "absdiff", 0));
    }
    // the last iteration draws no uniforms ahead
    EXPECT_EQ(rndu_(), after) << threads << " threads";
  }
  reval("options(zuk.threads = NULL)");
  const vec yshort = y.head(10);
  probitpass_ shorty(yshort, X, 4), bad(y, X, 4);
  vec e;
  EXPECT_THROW(shorty.next(b, e, true), std::exception);
  EXPECT_THROW(bad.next(b.head(3), e, true), std::exception);
}

namespace {

// A cgroup tree written under a temporary folder, with the process's list of
// groups as /proc/self/cgroup gives it.
struct fakecgroups {
  std::string root = Rcpp::as<std::string>(reval("tempfile('cgroups')"));
  fakecgroups() { std::filesystem::create_directories(root); }
  ~fakecgroups() { std::filesystem::remove_all(root); }
  void put(const std::string& file, const std::string& text) {
    const std::filesystem::path path = root + "/" + file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
  }
  double quota(const std::string& groups) {
    put("self", groups);
    return cpuquota_(root, root + "/self");
  }
};

// Runs passes that take serial or threaded seconds per unit of work (or,
// from the pass given on, other costs), as the site chooses; returns the
// total time, and how many passes ran on threads, in all and of the last 1000.
struct simulated {
  double total = 0.0;
  int threaded = 0, lastthreaded = 0;
};
simulated simulate(int passes, double serial, double threaded, int change = -1,
                   double serial2 = 0.0, double threaded2 = 0.0) {
  threadchoice_ c;
  simulated out;
  for (int p = 0; p < passes; ++p) {
    const bool t = c.threaded();
    const bool later = change >= 0 && p >= change;
    const double s = t ? (later ? threaded2 : threaded) : (later ? serial2 : serial);
    out.total += s;
    out.threaded += t;
    if (p >= passes - 1000) out.lastthreaded += t;
    c.record(s, 2000.0);
  }
  return out;
}

}  // namespace

TEST(SupportThreads, CpuQuotaFromTheControlGroups) {
  fakecgroups g;
  // version 2: the tightest quota on the way up counts
  g.put("a/b/cpu.max", "max 100000");
  g.put("a/cpu.max", "150000 100000");
  EXPECT_DOUBLE_EQ(g.quota("0::/a/b"), 1.5);
  g.put("a/b/cpu.max", "50000 100000");
  EXPECT_DOUBLE_EQ(g.quota("0::/a/b"), 0.5);
  // a container whose own group is the root of what it sees
  g.put("cpu.max", "400000 100000");
  EXPECT_DOUBLE_EQ(g.quota("0::/"), 4.0);
  // version 1, with the cpu controller alone or beside cpuacct
  g.put("cpu/x/cpu.cfs_quota_us", "200000");
  g.put("cpu/x/cpu.cfs_period_us", "100000");
  g.put("cpu/cpu.cfs_quota_us", "-1");
  g.put("cpu/cpu.cfs_period_us", "100000");
  EXPECT_DOUBLE_EQ(g.quota("2:cpuacct:/\n1:cpu:/x\n0::/nothere"), 2.0);
  g.put("cpu,cpuacct/y/cpu.cfs_quota_us", "300000");
  g.put("cpu,cpuacct/y/cpu.cfs_period_us", "100000");
  EXPECT_DOUBLE_EQ(g.quota("4:cpu,cpuacct:/y"), 3.0);
  // no quota set, no such group, no list at all
  fakecgroups none;
  none.put("cpu/cpu.cfs_quota_us", "-1");
  none.put("cpu/cpu.cfs_period_us", "100000");
  none.put("cpu.max", "max 100000");
  EXPECT_EQ(none.quota("1:cpu:/\n0::/nothere"), arma::datum::inf);
  EXPECT_EQ(cpuquota_(none.root, none.root + "/missing"), arma::datum::inf);
}

TEST(SupportThreads, TheChoiceKeepsTheFasterOptionAndNoticesAChange) {
  // a quiet machine: threads take 60% of the serial time, as the probit
  // chain's pass at n = 2000
  simulated quiet = simulate(20000, 1.4e-4, 0.86e-4);
  EXPECT_LT(quiet.total, 1.05 * 20000 * 0.86e-4);
  EXPECT_EQ(quiet.lastthreaded, 1000);
  // a busy machine: a pass on threads waits for a descheduled one
  simulated busy = simulate(20000, 2.8e-4, 2.6e-2);
  EXPECT_LT(busy.total, 1.1 * 20000 * 2.8e-4);
  EXPECT_EQ(busy.lastthreaded, 0);
  // a short busy run: 20 ms serial before the first trial, and each trial
  // a tenth of the time before it, or one pass
  EXPECT_EQ(simulate(70, 2.8e-4, 2.6e-2).threaded, 0);
  EXPECT_LT(simulate(300, 2.8e-4, 2.6e-2).total, 1.5 * 300 * 2.8e-4);
  EXPECT_LT(simulate(1500, 2.8e-4, 2.6e-2).total, 1.3 * 1500 * 2.8e-4);
  EXPECT_LT(simulate(5000, 2.8e-4, 2.6e-2).total, 1.15 * 5000 * 2.8e-4);
  // threads that save less than a fifth are not worth the machine's cores
  EXPECT_EQ(simulate(20000, 1e-4, 0.9e-4).lastthreaded, 0);
  // the machine gets busy half way, or quiet again
  simulated tobusy = simulate(40000, 1.4e-4, 0.86e-4, 20000, 2.8e-4, 2.6e-2);
  EXPECT_LT(tobusy.total, 1.1 * 20000 * (0.86e-4 + 2.8e-4));
  EXPECT_EQ(tobusy.lastthreaded, 0);
  simulated toquiet = simulate(80000, 2.8e-4, 2.6e-2, 20000, 1.4e-4, 0.86e-4);
  EXPECT_EQ(toquiet.lastthreaded, 1000);
}

TEST(SupportThreads, RunnableTasksFromTheLoadAverage) {
  fakecgroups g;  // only for its folder
  const std::vector<std::pair<std::string, int>> cases{
      {"0.52 0.58 0.59 3/467 12345", 3}, {"9.00 8.00 7.00 17/1200 99", 17},
      {"0.52 0.58 0.59", -1}, {"0.52 0.58 0.59 /467 1", -1}, {"a b c x/4 1", -1}};
  for (const auto& c : cases) {
    g.put("loadavg", c.first);
    EXPECT_EQ(runnable_(g.root + "/loadavg"), c.second) << c.first;
  }
  EXPECT_EQ(runnable_(g.root + "/none"), -1);
}

TEST(SupportThreads, ADeclinedTrialCountsAsLost) {
  threadchoice_ c;
  // 20 ms of serial passes, then the first trial is due
  double spent = 0.0;
  while (!c.threaded()) {
    c.record(1e-3, 2000.0);
    spent += 1e-3;
  }
  EXPECT_NEAR(spent, 0.02, 0.006);
  EXPECT_TRUE(c.trying());
  // once under way, a trial is not asked about again
  threadchoice_ under = c;
  under.record(1e-4, 2000.0);
  EXPECT_TRUE(under.threaded());
  EXPECT_FALSE(under.trying());
  c.decline();
  EXPECT_FALSE(c.threaded());
  // the next is due after 0.2 s
  spent = 0.0;
  while (!c.threaded()) {
    c.record(1e-3, 2000.0);
    spent += 1e-3;
  }
  EXPECT_NEAR(spent, 0.2, 0.006);
}

TEST(SupportThreads, AGivenCountIsUsedAsGiven) {
  passthreads_ site;
  reval("options(zuk.threads = 3)");
  EXPECT_EQ(site.start(100000), 3);
  site.stop();
  EXPECT_EQ(site.start(600), 2);  // still no thread with too little work
  site.stop();
  reval("options(zuk.threads = NULL)");
  const int t = site.start(100000);
  site.stop();
  EXPECT_TRUE(t == 1 || t == nthreads_(100000));
  EXPECT_EQ(site.start(100), 1);
  site.stop();
}

TEST(SupportThreads, AForkedChildRunsSerially) {
  reval("options(zuk.threads = 4)");
  EXPECT_FALSE(forkedchild_());
  EXPECT_EQ(nthreads_(100000), 4);
  const pid_t kid = fork();
  // the child's exit status says what it saw
  if (kid == 0) _exit(forkedchild_() && nthreads_(100000) == 1 ? 0 : 1);
  int status = -1;
  waitpid(kid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  reval("options(zuk.threads = NULL)");
}
