// The change-point blocks: the regime filter, its log-likelihood and the path
// draw against brute-force enumeration of every regime path, and the
// transition and regime blocks against the same draws made by R.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>
#include <vector>
#include "zuk/changepoint/changepoint.h"
#include "support_r.h"

using namespace arma;

namespace {

// One change-point regression as the references read it: regime j has coefficients Beta(:, j) and
// variance s2(j), and P moves between regimes.
struct Model {
  vec y;
  mat X, Beta, P;
  vec s2;
};

// Upper bidiagonal chain of p.size() + 1 regimes in which regime j stays with p[j] or moves up
// with 1 - p[j], and the last regime is absorbing. {0.7, 0.6} gives rows (0.7, 0.3, 0), (0, 0.6,
// 0.4), (0, 0, 1); an empty p gives the 1 x 1 identity.
mat transition(const std::vector<double>& p) {
  const uword r = p.size() + 1;
  mat P(r, r, fill::zeros);
  for (uword j = 0; j + 1 < r; ++j) {
    P(j, j) = p[j];
    P(j, j + 1) = 1.0 - p[j];
  }
  P(r - 1, r - 1) = 1.0;
  return P;
}

// Data from R; regime j has coefficients Beta(:, j) and variance s2(j).
Model model(const std::string& ycode, const mat& Beta, const vec& s2,
            const std::vector<double>& p) {
  // The R code runs first, so y and X are read back by name after it has assigned them; the
  // set.seed calls in the code give the same data on every call.
  reval(ycode);
  return {rvec("y"), rmat("X"), Beta, transition(p), s2};
}

// The largest value is taken out before exponentiating, so terms near -800 do not all underflow to
// 0. An empty l leaves s = 0 and gives -inf, so callers skip empty lists.
double logsumexp(const std::vector<double>& l) {
  double m = -datum::inf;
  for (double v : l) m = std::max(m, v);
  double s = 0.0;
  for (double v : l) s += std::exp(v - m);
  return m + std::log(s);
}

// Every path s_1..s_len (0-based labels) that starts in regime 0 and moves
// on by at most one regime per step, with its log joint density
// log p(y_1..y_len, s) under R's dnorm.
void forpaths(const Model& d, uword len,
              const std::function<void(const std::vector<int>&, double)>& f) {
  // s is one path buffer shared by every level of the recursion and overwritten in place, so f
  // must use or copy it before returning.
  const int r = static_cast<int>(d.Beta.n_cols);
  std::vector<int> s(len, 0);
  // Adds observation t's log density under regime s[t]. At the last step it hands the path to f;
  // otherwise it recurses once per allowed successor, adding that move's log probability.
  std::function<void(uword, double)> go = [&](uword t, double lw) {
    const double mu = dot(d.X.row(t), d.Beta.col(s[t]));
    lw += R::dnorm(d.y(t), mu, std::sqrt(d.s2(s[t])), true);
    if (t + 1 == len) return f(s, lw);
    // The successor is s[t] or s[t] + 1, capped at r - 1. Moves of probability 0 are skipped, so
    // no -inf weight reaches logsumexp.
    for (int next = s[t]; next <= std::min(s[t] + 1, r - 1); ++next) {
      const double pr = d.P(s[t], next);
      if (pr <= 0.0) continue;
      s[t + 1] = next;
      go(t + 1, lw + std::log(pr));
    }
  };
  // s[0] is 0 from construction, so there is no initial-probability term.
  go(0, 0.0);
}

// Filtered probabilities and log-likelihood by enumeration.
mat enumfilter(const Model& d, double& loglik) {
  const uword n = d.y.n_elem, r = d.Beta.n_cols;
  mat F(n, r, fill::zeros);
  for (uword t = 0; t < n; ++t) {
    std::vector<std::vector<double>> byregime(r);
    std::vector<double> all;
    // Prefixes of length t + 1 are enumerated afresh for each t. F(t, j) is then the share of
    // their total joint density held by prefixes that end in regime j.
    forpaths(d, t + 1, [&](const std::vector<int>& s, double lw) {
      byregime[s[t]].push_back(lw);
      all.push_back(lw);
    });
    const double tot = logsumexp(all);
    for (uword j = 0; j < r; ++j)
      if (!byregime[j].empty()) F(t, j) = std::exp(logsumexp(byregime[j]) - tot);
    // Overwritten for each t; after the last t it is log p(y_1..y_n).
    loglik = tot;
  }
  return F;
}

// The recursion scaled by the last regime's density, as a reference where it
// is finite.
mat lastscaled(const Model& d, double& loglik) {
  // L(t, j) holds the log density of observation t under regime j, filled before the recursion.
  const uword n = d.y.n_elem, r = d.Beta.n_cols;
  mat L(n, r);
  for (uword j = 0; j < r; ++j)
    for (uword t = 0; t < n; ++t)
      L(t, j) = R::dnorm(d.y(t), dot(d.X.row(t), d.Beta.col(j)), std::sqrt(d.s2(j)), true);
  mat F(n, r);
  rowvec pi(r, fill::zeros);
  pi(0) = 1.0;
  loglik = 0.0;
  for (uword t = 0; t < n; ++t) {
    if (t > 0) pi = F.row(t - 1) * d.P;
    // The one-step prediction pi (e_0 at t = 0) is weighted by densities relative to the last
    // regime's. On the clear data, regime 0 at the first observation is about 800 log units above
    // regime 1, so exp overflows and F becomes NaN.
    const rowvec w = pi % exp(L.row(t) - L(t, r - 1));
    F.row(t) = w / accu(w);
    // The scaling is undone here: the increment is the last regime's log density plus the log of
    // the weights' sum.
    loglik += L(t, r - 1) + std::log(accu(w));
  }
  return F;
}

// Eight observations rising over roughly three levels, plus a small slope on a seeded normal
// regressor.
const char* moderate =
    "set.seed(2); n <- 8; X <- cbind(1, rnorm(n)); y <- c(0.2, -0.3, 0.1, 1.2, 0.9, 1.4, 2.2, 1.8) + 0.1 * X[, 2]";
// Three observations at 0 and three at 4 with noise sd 0.1, so the break after the third is all
// but certain.
const char* clear =
    "set.seed(4); n <- 6; X <- cbind(1, rnorm(n)); y <- c(0, 0, 0, 4, 4, 4) + rnorm(n, sd = 0.1)";

// Three regimes on the moderate data, and their filtered probabilities.
Model pathmodel(mat& F) {
  Model d = model(moderate, {{0.0, 1.0, 2.0}, {0.1, 0.1, 0.1}}, {0.4, 0.5, 0.4}, {0.7, 0.6});
  // The first test passes random contents in this n x r work matrix and still expects the exact
  // filter.
  F = sfiltregg_(d.y, d.X, d.Beta, d.s2, d.P, 3, mat(d.y.n_elem, 3));
  return d;
}

}  // namespace

TEST(Changepoint, FilterAndLikelihoodAgreeWithEnumeration) {
  Rcpp::RNGScope scope;
  struct Case {
    const char* data;
    mat Beta;
    vec s2;
    std::vector<double> p;
    bool lastfinite;
  };
  // lastfinite records whether the last-regime-scaled reference stays finite for that case.
  const std::vector<Case> cases = {
      {moderate, {{0.0, 1.0, 2.0}, {0.1, 0.1, 0.1}}, {0.2, 0.3, 0.25}, {0.7, 0.6}, true},
      {moderate, {{0.0, 1.2}, {0.0, 0.3}}, {0.5, 0.2}, {0.8}, true},
      {moderate, mat(vec{0.5, 0.2}), {1.0}, {}, true},
      // regime 2 is never left, so regime 3 is never reached
      {moderate, {{0.0, 1.0, 2.0}, {0.1, 0.1, 0.1}}, {0.2, 0.3, 0.25}, {0.7, 1.0}, true},
      // a level shift of 40 standard deviations: the last-regime scaling
      // overflows at the first observation
      {clear, {{0.0, 4.0}, {0.0, 0.0}}, {0.01, 0.01}, {0.8}, false},
      {clear, {{0.0, 4.0, 4.0}, {0.0, 0.0, 0.0}}, {0.01, 0.01, 0.01}, {0.8, 0.5}, false},
  };
  for (const Case& c : cases) {
    const Model d = model(c.data, c.Beta, c.s2, c.p);
    const uword n = d.y.n_elem;
    const int r = static_cast<int>(d.Beta.n_cols);
    double lexact = 0.0;
    const mat Fexact = enumfilter(d, lexact);
    // The work matrix is filled at random, and the result must still equal the enumeration.
    const mat F = sfiltregg_(d.y, d.X, d.Beta, d.s2, d.P, r, mat(n, r, fill::randu));
    ASSERT_TRUE(F.is_finite());
    EXPECT_TRUE(approx_equal(F, Fexact, "absdiff", 1e-12)) << c.data << "\n" << F << Fexact;
    mat Fl(n, r, fill::zeros);
    // Fl must equal F bitwise (tolerance 0), so the likelihood routine fills the same filter by
    // the same arithmetic.
    const double l = loglikchangeregg_(d.y, d.X, d.Beta, d.s2, d.P, mat(n, r), r, Fl);
    EXPECT_NEAR(l, lexact, 1e-10 * std::abs(lexact));
    EXPECT_TRUE(approx_equal(Fl, F, "absdiff", 0.0));
    // regime j cannot be reached before observation j
    for (uword t = 0; t < n; ++t)
      for (uword j = t + 1; j < static_cast<uword>(r); ++j) EXPECT_EQ(F(t, j), 0.0);
    double llast = 0.0;
    const mat Flast = lastscaled(d, llast);
    // The reference must break down exactly in the flagged cases. That shows the clear-data cases
    // exercise a scaling the filter under test still handles.
    EXPECT_EQ(Flast.is_finite() && std::isfinite(llast), c.lastfinite);
    if (c.lastfinite) {
      EXPECT_TRUE(approx_equal(F, Flast, "absdiff", 1e-13));
      EXPECT_NEAR(l, llast, 1e-10 * std::abs(llast));
    }
  }
}

TEST(Changepoint, FilterEdgeCasesAndErrors) {
  Rcpp::RNGScope scope;
  const Model d = model(moderate, {{0.0, 1.0, 2.0}, {0.1, 0.1, 0.1}}, {0.2, 0.3, 0.25}, {0.7, 0.6});
  const uword n = d.y.n_elem;
  // identical regimes: the filter is the prior chain, whatever y is
  const mat same = repmat(d.Beta.col(1), 1, 3);
  const mat F = sfiltregg_(d.y, d.X, same, vec(3, fill::value(0.3)), d.P, 3, mat(n, 3));
  // With equal regimes the row for t is e_0 P^t: (1, 0, 0), (0.7, 0.3, 0), (0.49, 0.39, 0.12), ...
  rowvec pi = {1, 0, 0};
  for (uword t = 0; t < n; ++t) {
    if (t > 0) pi = pi * d.P;
    EXPECT_TRUE(approx_equal(F.row(t), pi, "absdiff", 1e-14));
  }
  // with p_1 = 1 the likelihood is that of regime 1 alone
  mat Fl(n, 2);
  const double l = loglikchangeregg_(d.y, d.X, d.Beta.head_cols(2), d.s2, transition({1.0}), mat(n, 2), 2, Fl);
  double l1 = 0.0;
  for (uword t = 0; t < n; ++t)
    l1 += R::dnorm(d.y(t), dot(d.X.row(t), d.Beta.col(0)), std::sqrt(d.s2(0)), true);
  EXPECT_NEAR(l, l1, 1e-10);
  // the best-fitting regime all but unreachable (entered with probability
  // 1e-300 where it is 800 log units better): the step rescales by the
  // largest whole term and still matches the enumeration
  Model c = model(clear, {{0.0, 4.0}, {0.0, 0.0}}, {0.01, 0.01}, {0.5});
  // The first row still sums to 1 in double, because 1e-300 is far below half an ulp of 1.
  c.P = {{1.0, 1e-300}, {0.0, 1.0}};
  double lc = 0.0;
  const mat Fc = enumfilter(c, lc);
  mat Fcl(c.y.n_elem, 2);
  EXPECT_NEAR(loglikchangeregg_(c.y, c.X, c.Beta, c.s2, c.P, mat(c.y.n_elem, 2), 2, Fcl), lc,
              1e-10 * std::abs(lc));
  EXPECT_TRUE(approx_equal(Fcl, Fc, "absdiff", 1e-12));
  // Observation 3 is the first at level 4, where the entered regime must take over.
  EXPECT_GT(Fcl(3, 1), 0.99);
  // Shapes that disagree must throw: a 2-column work matrix, two variances, or a 2 x 2 P for three
  // regimes. So must no observations and r = 0.
  EXPECT_THROW(sfiltregg_(d.y, d.X, d.Beta, d.s2, d.P, 3, mat(n, 2)), std::exception);
  EXPECT_THROW(sfiltregg_(d.y, d.X, d.Beta, vec{0.2, 0.3}, d.P, 3, mat(n, 3)), std::exception);
  EXPECT_THROW(sfiltregg_(d.y, d.X, d.Beta, d.s2, transition({0.5}), 3, mat(n, 3)), std::exception);
  EXPECT_THROW(sfiltregg_(vec(), mat(0, 2), d.Beta, d.s2, d.P, 3, mat(0, 3)), std::exception);
  EXPECT_THROW(sfiltregg_(d.y, d.X, d.Beta, d.s2, d.P, 0, mat(n, 0)), std::exception);
}

TEST(Changepoint, PathDrawsFollowTheEnumeratedPosterior) {
  Rcpp::RNGScope scope;
  const int r = 3;
  mat F;
  const Model d = pathmodel(F);
  const uword n = d.y.n_elem;
  // exact probabilities of the paths that end in regime r, keyed by their
  // regime ends
  std::map<std::vector<uword>, double> exact;
  std::vector<double> lws;
  forpaths(d, n, [&](const std::vector<int>& s, double lw) {
    // Only paths that end in the last regime count, because every draw must end there; tot
    // normalises over those paths alone.
    if (s[n - 1] == r - 1) lws.push_back(lw);
  });
  const double tot = logsumexp(lws);
  forpaths(d, n, [&](const std::vector<int>& s, double lw) {
    if (s[n - 1] != r - 1) return;
    std::vector<uword> ends;
    for (uword t = 0; t + 1 < n; ++t)
      if (s[t + 1] != s[t]) ends.push_back(t);
    // ends lists the rows where a regime gives way, which is two rows for every kept path.
    exact[ends] = std::exp(lw - tot);
  });
  ASSERT_EQ(exact.size(), 21u);  // two breaks among seven places

  const int G = 40000;
  std::map<std::vector<uword>, double> freq;
  mat taum(n, r - 1, fill::zeros), Ps(n, r);
  uvec sizes(r), starts, ends;
  rseed(9);
  for (int g = 0; g < G; ++g) {
    sizes.zeros();
    // sgen_ returns 1-based labels and fills the per-regime sizes, 0-based starts and ends, and
    // the probabilities it drew from.
    const ivec s = sgen_(F, d.P, Ps, sizes, starts, ends);
    ASSERT_EQ(s(0), 1);
    ASSERT_EQ(s(n - 1), r);
    for (uword t = 0; t + 1 < n; ++t) ASSERT_TRUE(s(t + 1) - s(t) == 0 || s(t + 1) - s(t) == 1);
    for (int j = 0; j < r; ++j) {
      ASSERT_EQ(sizes(j), static_cast<uword>(accu(s == j + 1)));
      ASSERT_EQ(s(starts(j)), j + 1);
      ASSERT_EQ(s(ends(j)), j + 1);
    }
    // each row of Ps is the vector its label was drawn from
    for (uword t = 0; t + 1 < n; ++t) {
      const uword next = s(t + 1) - 1;
      rowvec q(r, fill::zeros);
      // Backward step: given s(t+1) = next, row t is next or next - 1, with weights equal to the
      // filter times the transition into next.
      q(next) = F(t, next) * d.P(next, next);
      if (next > 0) q(next - 1) = F(t, next - 1) * d.P(next - 1, next);
      ASSERT_TRUE(approx_equal(Ps.row(t), q / accu(q), "absdiff", 1e-15));
    }
    // The last row is copied from the filter, with no draw taken from it.
    ASSERT_TRUE(approx_equal(Ps.row(n - 1), F.row(n - 1), "absdiff", 0.0));
    // ends(r - 1) is n - 1 on every valid path, so the key drops it to match the enumerated break
    // rows.
    freq[std::vector<uword>(ends.begin(), ends.end() - 1)] += 1.0 / G;
    savetaum(taum, ends, r);
  }
  for (const auto& kv : exact) {
    // The binomial standard error of a frequency over G draws. The added 1e-4 keeps the bound from
    // being 0 when p is 0 or 1.
    const double p = kv.second, se = std::sqrt(p * (1 - p) / G);
    EXPECT_NEAR(freq[kv.first], p, 4.5 * se + 1e-4);
  }
  // The lookups above insert every exact key, so a larger map can only come from a drawn path
  // outside the enumeration.
  EXPECT_EQ(freq.size(), exact.size());  // no path outside the model
  // break frequencies: regime j ends at row t
  for (int j = 0; j + 1 < r; ++j)
    for (uword t = 0; t < n; ++t) {
      // Exact probability that regime j ends at row t, summed over the enumerated paths.
      double p = 0.0;
      for (const auto& kv : exact)
        if (kv.first[j] == t) p += kv.second;
      // savetaum adds 1 at (ends(j), j) for each draw, so taum / G is the observed break
      // frequency.
      EXPECT_NEAR(taum(t, j) / G, p, 4.5 * std::sqrt(p * (1 - p) / G) + 1e-4);
    }
}

TEST(Changepoint, PathDrawUniformsCrossProductsAndForcedPaths) {
  Rcpp::RNGScope scope;
  const int r = 3;
  mat F;
  const Model d = pathmodel(F);
  const uword n = d.y.n_elem;
  mat Ps(n, r), Ps2(n, r);
  uvec sizes(r, fill::zeros), starts, ends, sizes2(r, fill::zeros), starts2, ends2;
  rseed(3);
  const ivec s = sgen_(F, d.P, Ps, sizes, starts, ends);
  // The uniform after the draw pins how many of R's uniforms the draw consumed.
  const double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  // the same labels from n - 1 of R's uniforms, searched in cumulative order
  rseed(3);
  // Reseeding and drawing n - 1 uniforms reproduces the stream the draw used, one uniform per row
  // from n - 2 down to 0.
  reval("u <- runif(" + std::to_string(n - 1) + "); after <- runif(1)");
  const vec u = rvec("u");
  for (uword t = n - 1; t-- > 0;) {
    const uword next = s(t + 1) - 1;
    // The label steps down when u falls below Ps(t, next - 1), the lower regime's probability;
    // regime 1 can only stay, but it still uses its uniform.
    const bool stay = next == 0 || u(n - 2 - t) >= Ps(t, next - 1);
    EXPECT_EQ(s(t), stay ? s(t + 1) : s(t + 1) - 1);
  }
  EXPECT_EQ(after, rnum("after"));
  // the accumulating form: the same path, and each regime's cross-products
  regimecross_ xc;
  rseed(3);
  const ivec sx = sgen_(F, d.P, Ps2, sizes2, starts2, ends2, mat(d.X.t()), d.y, xc);
  EXPECT_TRUE(all(sx == s));
  EXPECT_TRUE(all(sizes2 == sizes) && all(starts2 == starts) && all(ends2 == ends));
  for (int j = 0; j < r; ++j) {
    const mat Xj = d.X.rows(starts(j), ends(j));
    EXPECT_TRUE(approx_equal(xc.XtX.slice(j), mat(Xj.t() * Xj), "absdiff", 1e-13));
    EXPECT_TRUE(approx_equal(xc.Xty.col(j), vec(Xj.t() * d.y.subvec(starts(j), ends(j))), "absdiff", 1e-13));
  }
  // n = r forces one observation per regime; r = 1 still takes n - 1 uniforms
  const mat F3 = sfiltregg_(d.y.head(3), d.X.head_rows(3), d.Beta, d.s2, d.P, 3, mat(3, 3));
  mat Ps3(3, 3);
  uvec z3(3, fill::zeros);
  EXPECT_TRUE(all(sgen_(F3, d.P, Ps3, z3, starts, ends) == ivec({1, 2, 3})));
  EXPECT_TRUE(all(z3 == uvec({1, 1, 1})) && all(starts == uvec({0, 1, 2})) && all(ends == uvec({0, 1, 2})));
  mat Ps1(n, 1);
  uvec z1(1, fill::zeros);
  rseed(3);
  // A single regime gives an all-ones path, yet the draw must still consume n - 1 uniforms, as the
  // equal after-value shows.
  EXPECT_TRUE(all(sgen_(mat(n, 1, fill::ones), eye(1, 1), Ps1, z1, starts, ends) == 1));
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), after);
  EXPECT_TRUE(all(z1 == uvec({n})) && ends(0) == n - 1 && all(vectorise(Ps1) == 1.0));
  // more regimes than observations, or a last regime out of reach: no path
  // exists, and the draw says so instead of inventing one
  const mat F2 = sfiltregg_(d.y.head(2), d.X.head_rows(2), d.Beta, d.s2, d.P, 3, mat(2, 3));
  mat Ps2b(2, 3);
  uvec z(3, fill::zeros);
  EXPECT_THROW(sgen_(F2, d.P, Ps2b, z, starts, ends), std::exception);
  // Regime 2 is absorbing here, so the filter gives regime 3 no mass and no path can end there.
  const mat Fstuck = sfiltregg_(d.y, d.X, d.Beta, d.s2, transition({0.7, 1.0}), 3, mat(n, 3));
  z.zeros();
  EXPECT_THROW(sgen_(Fstuck, transition({0.7, 1.0}), Ps, z, starts, ends), std::exception);
}

TEST(Changepoint, SaveTauAndTransitionCounts) {
  const ivec s = {1, 1, 2, 2, 2, 3};
  mat taum(6, 2, fill::zeros);
  // ends {1, 4, 5}: regime 1 ends at row 1 and regime 2 at row 4. The last regime's end has no
  // column.
  savetaum(taum, uvec{1, 4, 5}, 3);
  mat expect(6, 2, fill::zeros);
  expect(1, 0) = 1;
  expect(4, 1) = 1;
  EXPECT_TRUE(approx_equal(taum, expect, "absdiff", 0.0));
  mat t1(6, 0);
  // One regime has no breaks, so taum keeps zero columns.
  savetaum(t1, uvec{5}, 1);
  EXPECT_EQ(t1.n_cols, 0u);
  // Counts from the path 1,1,2,2,2,3: 1→1 once, 1→2 once, 2→2 twice and 2→3 once. Regime 3 is
  // never left.
  const mat N = switchg(s, 3);
  const mat Nexp = {{1, 1, 0}, {0, 2, 1}, {0, 0, 0}};
  EXPECT_TRUE(approx_equal(N, Nexp, "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(switchg(ivec{2}, 3), mat(3, 3, fill::zeros), "absdiff", 0.0));
  // A label above r, or r = 0, must throw.
  EXPECT_THROW(switchg(ivec{1, 4}, 3), std::exception);
  EXPECT_THROW(switchg(s, 0), std::exception);
}

TEST(Changepoint, TransitionBlockDrawsBetasAsR) {
  Rcpp::RNGScope scope;
  const ivec s = {1, 1, 2, 2, 2, 3};
  const mat P0 = {{3, 2, 0}, {0, 5, 1.5}, {0, 0, 1}};
  const mat Pstar = xpndP_(vec{0.7, 0.3, 0.6, 0.4}, 3);
  const mat Pexp = {{0.7, 0.3, 0}, {0, 0.6, 0.4}, {0, 0, 1}};
  EXPECT_TRUE(approx_equal(Pstar, Pexp, "absdiff", 0.0));
  double ord = -1.0, ord0 = -1.0;
  rseed(6);
  // Beta posteriors are the prior row plus the counts: regime 1 gets (3 + 1, 2 + 1) = (4, 3) and
  // regime 2 gets (5 + 2, 1.5 + 1) = (7, 2.5). With flag 1, ord is the log beta density at Pstar's
  // 0.7 and 0.6.
  const mat P = pgen_(s, P0, 3, Pstar, 1, ord);
  rseed(6);
  // With flag 0 no evaluation point is passed and ord must be 0, yet the draw must be identical.
  const mat Pq = pgen_(s, P0, 3, mat(), 0, ord0);
  const double after = Rcpp::as<double>(Rcpp::Function("runif")(1));
  reval("set.seed(6); p <- c(rbeta(1, 4, 3), rbeta(1, 7, 2.5)); after <- runif(1);"
        "ord <- dbeta(0.7, 4, 3, log = TRUE) + dbeta(0.6, 7, 2.5, log = TRUE)");
  const vec p = rvec("p");
  EXPECT_TRUE(approx_equal(P, Pq, "absdiff", 0.0));
  EXPECT_NEAR(P(0, 0), p(0), 1e-15);
  EXPECT_NEAR(P(1, 1), p(1), 1e-15);
  EXPECT_TRUE(approx_equal(sum(P, 1), vec(3, fill::ones), "absdiff", 1e-15));
  EXPECT_EQ(P(2, 2), 1.0);
  EXPECT_EQ(P(1, 0), 0.0);
  EXPECT_NEAR(ord, rnum("ord"), 1e-12);
  EXPECT_EQ(ord0, 0.0);
  EXPECT_EQ(after, rnum("after"));
  // vecrP_ keeps each row's stay and move probabilities, 2(r - 1) values, and xpndP_ rebuilds P
  // exactly.
  EXPECT_TRUE(approx_equal(xpndP_(vecrP_(P, 3), 3), P, "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(vecrP_(P, 3), vec{P(0, 0), P(0, 1), P(1, 1), P(1, 2)}, "absdiff", 0.0));
  // one regime: nothing to draw
  double o1 = -1.0;
  rseed(6);
  EXPECT_TRUE(approx_equal(pgen_(ivec{1, 1, 1}, mat(1, 1), 1, mat(1, 1), 1, o1), eye(1, 1), "absdiff", 0.0));
  EXPECT_EQ(o1, 0.0);
  EXPECT_EQ(vecrP_(eye(1, 1), 1).n_elem, 0u);
  EXPECT_TRUE(approx_equal(xpndP_(vec(), 1), eye(1, 1), "absdiff", 0.0));
  // Two values for three regimes, where four are needed, must throw.
  EXPECT_THROW(xpndP_(vec{0.5, 0.5}, 3), std::exception);
  EXPECT_THROW(pgen_(s, mat(2, 2, fill::ones), 3, mat(), 0, o1), std::exception);
}

TEST(Changepoint, RegimeBlocksDrawAsR) {
  Rcpp::RNGScope scope;
  reval("set.seed(12); n <- 9; k <- 2; X <- cbind(1, rnorm(n)); y <- rnorm(n);"
        "B0inv <- solve(matrix(c(4, 1, 1, 3), 2)); B0ib0 <- drop(B0inv %*% c(0.5, -0.5));"
        "starts <- c(1, 3, 8); ends <- c(2, 7, 9); s2 <- c(0.5, 1.5, 0.8);"
        "Bstar <- matrix(c(0, 0, 1, -1, 0.5, 0.5), 2);"
        "set.seed(2); beta <- matrix(0, k, 3); e <- numeric(n); ord <- 0; mean <- matrix(0, k, 3);"
        "for (j in 1:3) { i <- starts[j]:ends[j]; Xj <- X[i, , drop = FALSE];"
        "  P <- B0inv + crossprod(Xj) / s2[j]; m <- drop(solve(P, B0ib0 + crossprod(Xj, y[i]) / s2[j]));"
        "  U <- chol((P + t(P)) / 2); beta[, j] <- m + drop(backsolve(U, rnorm(k)));"
        "  e[i] <- y[i] - drop(Xj %*% beta[, j]);"
        "  ord <- ord + sum(log(diag(U))) - log(2 * pi) - sum((U %*% (Bstar[, j] - m))^2) / 2 };"
        "ssr <- sapply(1:3, function(j) sum(e[starts[j]:ends[j]]^2));"
        "sz <- ends - starts + 1; s2new <- (ssr + 2.5) / 2 / sapply(1:3, function(j) rgamma(1, (sz[j] + 6) / 2));"
        "after <- runif(1)");
  const vec y = rvec("y"), B0ib0 = rvec("B0ib0"), s2 = rvec("s2");
  const mat X = rmat("X"), B0inv = rmat("B0inv"), Bstar = rmat("Bstar");
  // R's 1-based starts 1, 3, 8 and ends 2, 7, 9, as 0-based positions.
  const uvec starts = {0, 2, 7}, ends = {1, 6, 8}, sizes = {2, 5, 2};
  vec e(9, fill::zeros), nu1(3), d1(3);
  double ord = 0.0;
  rseed(2);
  // Each regime's coefficients come from the Gaussian posterior with precision B0inv + Xj'Xj /
  // s2(j). With flag 1, ord adds the log density of that posterior at Bstar's column.
  const mat Beta = bgenchangeregg_(y, X, sizes, starts, ends, s2, B0ib0, B0inv, 3, Bstar, 1, ord, e);
  // Inverse-gamma draws with shape (size + 6) / 2 and scale (SSR + 2.5) / 2, from the residuals e
  // that the coefficient block left.
  const vec s2new = s2genchangeregg_(e, sizes, starts, ends, 6.0, 2.5, 3, nu1, d1);
  EXPECT_EQ(Rcpp::as<double>(Rcpp::Function("runif")(1)), rnum("after"));
  EXPECT_TRUE(approx_equal(Beta, rmat("beta"), "absdiff", 1e-12));
  EXPECT_TRUE(approx_equal(e, rvec("e"), "absdiff", 1e-12));
  EXPECT_NEAR(ord, rnum("ord"), 1e-10);
  EXPECT_TRUE(approx_equal(s2new, rvec("s2new"), "reldiff", 1e-12));
  // nu1 is size + 6: sizes 2, 5, 2 give 8, 11, 8.
  EXPECT_TRUE(approx_equal(nu1, vec{8, 11, 8}, "absdiff", 0.0));
  EXPECT_TRUE(approx_equal(d1, rvec("ssr + 2.5"), "absdiff", 1e-12));
  // flag 0: the same draws, ordinate 0, the evaluation point not read; and
  // the cross-product form gives the same block
  regimecross_ xc;
  // The cross-product form receives each regime's Xj'Xj slice and Xj'y column precomputed, instead
  // of the sizes.
  xc.XtX.set_size(2, 2, 3);
  xc.Xty.set_size(2, 3);
  for (int j = 0; j < 3; ++j) {
    const mat Xj = X.rows(starts(j), ends(j));
    xc.XtX.slice(j) = Xj.t() * Xj;
    xc.Xty.col(j) = Xj.t() * y.subvec(starts(j), ends(j));
  }
  vec e0(9, fill::zeros);
  double ord0 = -1.0;
  rseed(2);
  const mat Beta0 = bgenchangeregg_(y, mat(X.t()), xc, starts, ends, s2, B0ib0, B0inv, 3, mat(), 0, ord0, e0);
  EXPECT_EQ(ord0, 0.0);
  EXPECT_TRUE(approx_equal(Beta0, Beta, "absdiff", 1e-12));
  EXPECT_TRUE(approx_equal(e0, e, "absdiff", 1e-12));
  // a regime of size zero has no rows to cut
  const uvec bad_starts = {0, 2, 2}, bad_ends = {1, 1, 8};
  EXPECT_THROW(bgenchangeregg_(y, X, sizes, bad_starts, bad_ends, s2, B0ib0, B0inv, 3, Bstar, 0, ord, e),
               std::exception);
  EXPECT_THROW(s2genchangeregg_(e, sizes, bad_starts, bad_ends, 6.0, 2.5, 3, nu1, d1), std::exception);
  // A d1 of two elements for three regimes must throw.
  EXPECT_THROW(s2genchangeregg_(e, sizes, starts, ends, 6.0, 2.5, 3, nu1, d1 = vec(2)), std::exception);
}
