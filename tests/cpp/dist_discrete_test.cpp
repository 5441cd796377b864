// Integer, discrete and permutation draws: the cumulative-sum search rule,
// R's own weighted sampling, and the uniforms each draw consumes.
#include <gtest/gtest.h>
#include "support_r.h"
#include "zuk/distributions/distributions.h"

using namespace arma;

namespace {
// Peeks at the uniform R would produce next by saving .Random.seed, drawing once and restoring it,
// so the stream is left untouched. Comparing it before and after a call counts how many uniforms
// that call consumed.
double nextunif() { return rnum("{s <- .Random.seed; u <- runif(1); .Random.seed <<- s; u}"); }

// Position of the first cumulative weight above u (strict), or -1.
int first_above(double u, const vec& p) {
  // For p = {0.2, 0.3}, C is {0.2, 0.5}. u = 0.35 returns 1, and u = 0.7 returns -1, because the
  // weights need not sum to 1.
  const vec C = cumsum(p);
  for (uword j = 0; j < C.n_elem; ++j)
    if (u < C(j)) return static_cast<int>(j);
  return -1;
}
}  // namespace

TEST(DistDiscrete, UniformIntegers) {
  Rcpp::RNGScope scope;
  rseed(41);
  // These draws are made back to back and checked against ten runif values from the same seed, in
  // call order: five for r, one for one and four for r1.
  const vec r = rndint_(6, 5);
  const int one = rndint_(6);
  const vec x = {10.0, 20.0, 30.0};
  const vec r1 = rndint1_(x, 4);
  rseed(41);
  const vec u = rvec("runif(10)");
  // The tolerance is 0, so the mapping must be exactly ceil(6u). For example, u = 0.51 gives 4, so
  // the values run from 1 to 6.
  EXPECT_TRUE(approx_equal(r, ceil(u.head(5) * 6), "absdiff", 0.0));
  EXPECT_EQ(one, static_cast<int>(std::ceil(u(5) * 6)));
  // Elements of x are picked by the 1-based index ceil(3u), hence the -1. For example, u = 0.7
  // gives index 3 and value 30.
  for (uword i = 0; i < 4; ++i) EXPECT_EQ(r1(i), x(static_cast<uword>(std::ceil(u(6 + i) * 3)) - 1));
  rseed(42);
  // With range 1 every draw is 1, yet the next check shows that three uniforms were still
  // consumed.
  EXPECT_TRUE(all(rndint_(1, 3) == 1.0));
  const double next = nextunif();
  rseed(42);
  EXPECT_EQ(next, rnum("{runif(3); runif(1)}"));
  // 2000 draws are enough to hit both ends, so a shifted or truncated range would fail here.
  const vec many = rndint_(4, 2000);
  EXPECT_TRUE(many.min() == 1.0 && many.max() == 4.0);
  // A negative count raises an Rcpp exception, while an empty value vector raises an Armadillo
  // logic_error instead.
  EXPECT_THROW(rndint_(3, -1), Rcpp::exception);
  EXPECT_THROW(rndint1_(vec(), 1), std::logic_error);
}

TEST(DistDiscrete, WithoutReplacement) {
  Rcpp::RNGScope scope;
  const uvec x = {4, 7, 9, 11};
  rseed(43);
  const uvec a = rndintwr_(x, 4);
  rseed(43);
  const vec u = rvec("runif(4)");
  std::vector<uword> pool(x.begin(), x.end());
  // Replays the draw. Step i takes the 1-based position ceil(u * (4 - i)) in the pool of unused
  // values and removes it, so the pool shrinks from 4 to 1 with one uniform per element.
  for (uword i = 0; i < 4; ++i) {
    const uword t = static_cast<uword>(std::ceil(u(i) * (4 - i))) - 1;
    EXPECT_EQ(a(i), pool[t]);
    pool.erase(pool.begin() + t);
  }
  // Sorting a full-size draw must give x back, so drawing every element without replacement yields
  // a permutation.
  EXPECT_TRUE(approx_equal(sort(conv_to<vec>::from(a)), conv_to<vec>::from(x), "absdiff", 0.0));
  rseed(44);
  const ivec b = rndintwr_(ivec({1, 2, 3}), 2);
  EXPECT_EQ(b.n_elem, 2u);
  EXPECT_NE(b(0), b(1));
  EXPECT_EQ(rndintwr_(ivec({1, 2}), 0).n_elem, 0u);
  // Asking for more elements than the pool holds fails with Armadillo's own row-access message,
  // matched exactly.
  try {
    rndintwr_(ivec({1, 2}), 3);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Col::row(): indices out of bounds or incorrectly used");
  }
}

TEST(DistDiscrete, CumulativeSumSearchRule) {
  Rcpp::RNGScope scope;
  // The weights sum to 0.5, so about half the uniforms fall past the last cumulative sum. For
  // those the expected draw is 0, not a label.
  const vec p = {0.2, 0.3};
  const ivec labels = {5, 6};
  rseed(45);
  const vec u = rvec("runif(40)");
  rseed(45);
  for (uword i = 0; i < 40; ++i) {
    const int j = first_above(u(i), p);
    EXPECT_EQ(discret1_(labels, p), j < 0 ? 0 : labels(j));
  }
  // values, weights, matrices of weights: same rule, one uniform per draw
  const vec x = {1.5, 2.5, 3.5}, w = {0.5, 0.0, 0.5};
  const mat P = {{0.1, 0.9}, {0.9, 0.1}};
  const mat X = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
  rseed(46);
  // The declaration order fixes which uniforms each call uses. d1, d3, de and di take six each
  // (v(0) to v(23)), dp and dxp take one per column of P (v(24) to v(27)), and dr takes six (v(28)
  // to v(33)). So next must equal v(34).
  const vec d1 = discret1_(x, w, 6), d3 = discret3_(x, w, 6), de = discret1_(x, 6);
  const ivec di = discrete1_(3, 6);
  const vec dp = discret3_(P), dxp = discret3_(X.rows(0, 1), P);
  const mat dr = discret3_(X, vec({0.1, 0.2, 0.3}), 6);
  const double next = nextunif();
  rseed(46);
  const vec v = rvec("runif(40)");
  const vec eq(3, fill::value(1.0 / 3));
  for (uword i = 0; i < 6; ++i) {
    // The cumulative sums of w are {0.5, 0.5, 1.0}. Because the comparison u < C(j) is strict, the
    // zero-weight value 2.5 is never chosen, as checked below.
    EXPECT_EQ(d1(i), x(first_above(v(i), w)));
    EXPECT_EQ(d3(i), x(first_above(v(6 + i), w)));
    EXPECT_EQ(de(i), x(first_above(v(12 + i), eq)));
    EXPECT_EQ(di(i), first_above(v(18 + i), eq) + 1);
  }
  for (uword c = 0; c < 2; ++c) {
    // dp holds one 1-based row index per column, drawn with column c of P as the weights.
    EXPECT_EQ(dp(c), first_above(v(24 + c), P.col(c)) + 1.0);
    EXPECT_EQ(dxp(c), X(first_above(v(26 + c), P.col(c)), c));
  }
  // These weights sum to 0.6, so any uniform above 0.6 yields a row of zeros rather than a row of
  // X.
  for (uword i = 0; i < 6; ++i) {
    const int j = first_above(v(28 + i), vec({0.1, 0.2, 0.3}));
    EXPECT_TRUE(approx_equal(dr.row(i), j < 0 ? rowvec(2, fill::zeros) : X.row(j), "absdiff", 0.0));
  }
  EXPECT_EQ(next, v(34));
  EXPECT_TRUE(all(d1 != 2.5));
  rseed(47);
  // Both empty cases give zeros. The check on after shows five uniforms consumed: three for the
  // three draws over zero categories, and two for the 0x2 matrix.
  EXPECT_TRUE(all(discrete1_(0, 3) == 0));
  EXPECT_TRUE(all(discret3_(mat(0, 2)) == 0.0));
  const double after = nextunif();
  rseed(47);
  EXPECT_EQ(after, rnum("{runif(5); runif(1)}"));
  // A weight vector shorter than the values is rejected with a logic_error.
  EXPECT_THROW(discret1_(x, vec({0.1}), 50), std::logic_error);
}

TEST(DistDiscrete, RWeightedSamplingMatchesSample) {
  Rcpp::RNGScope scope;
  const Rcpp::IntegerVector labels = {3, 8, 9};
  const vec p = {1.0, 3.0, 0.5};
  rseed(48);
  ivec got(30);
  // Each call makes one draw, so 30 calls must equal 30 separate R sample calls made from the same
  // seed.
  for (uword i = 0; i < 30; ++i) got(i) = discret1rcpp_(labels, p);
  rseed(48);
  const vec ref = rvec("replicate(30, sample(c(3L, 8L, 9L), 1, replace = TRUE, prob = c(1, 3, 0.5)))");
  EXPECT_TRUE(approx_equal(conv_to<vec>::from(got), ref, "absdiff", 0.0));
  // All-zero weights, a NaN weight and a length mismatch are each expected to throw.
  EXPECT_THROW(discret1rcpp_(labels, vec({0.0, 0.0, 0.0})), std::exception);
  EXPECT_THROW(discret1rcpp_(labels, vec({1.0, R_NaN, 1.0})), std::exception);
  EXPECT_THROW(discret1rcpp_(labels, vec({1.0, 1.0})), std::exception);
}

// Ties and zero weights decide the order of R's sort: the labels must still
// be R's, and each draw must take exactly one uniform.
TEST(DistDiscrete, RWeightedSamplingTiesAndZeros) {
  Rcpp::RNGScope scope;
  const struct { const char* probs; int draws; } cases[] = {
      {"c(2, 2, 1, 1, 1, 1, 0.5, 0.5, 0.5, 0)", 2000},
      {"c(0, 0, 0, 1e-300, 0, 0, 0, 0, 0, 1e-300)", 200},
  };
  // Labels 0 to 9 match R's 0:9, so each draw equals the label R would sample.
  const Rcpp::IntegerVector labels = Rcpp::seq(0, 9);
  for (const auto& c : cases) {
    const vec p = rvec(c.probs);
    rseed(49);
    vec got(c.draws + 1);
    for (int i = 0; i < c.draws; ++i) got(i) = discret1rcpp_(labels, p);
    // One unif_rand appended after the draws checks that the stream sits exactly where R's sample
    // leaves it, that is, one uniform per draw.
    got(c.draws) = unif_rand();
    rseed(49);
    const vec ref = rvec(std::string("c(replicate(") + std::to_string(c.draws) +
                         ", sample(0:9, 1, replace = TRUE, prob = " + c.probs +
                         ")), runif(1))");
    EXPECT_TRUE(approx_equal(got, ref, "absdiff", 0.0)) << c.probs;
  }
}

TEST(DistDiscrete, PermutationsAndBlocks) {
  Rcpp::RNGScope scope;
  const mat X = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}, {7.0, 8.0}};
  rseed(49);
  // The matrix form returns an extra leading column. Z below builds it as the original 1-based row
  // numbers, and the test on the empty matrix relies on it.
  const mat Y = rndper_(X);
  const uvec y = rndper_(uvec({0, 1, 2, 3, 4}));
  const double next = nextunif();
  rseed(49);
  const vec u = rvec("runif(9)");
  mat Z = join_rows(vec({1.0, 2.0, 3.0, 4.0}), X);
  // Replays a Fisher-Yates pass from the last row: for a = 4 down to 1, row a-1 is swapped with
  // 1-based row ceil(u*a). The a = 1 step still uses a uniform, so the matrix takes four of them.
  for (uword a = 4, i = 0; a >= 1; --a, ++i) Z.swap_rows(static_cast<uword>(std::ceil(u(i) * a)) - 1, a - 1);
  EXPECT_TRUE(approx_equal(Y, Z, "absdiff", 0.0));
  uvec w = {0, 1, 2, 3, 4};
  // The vector pass stops at k = 2, so five elements take four uniforms (u(4) to u(7)), leaving
  // u(8) as the next one.
  for (uword k = 5, i = 4; k >= 2; --k, ++i) std::swap(w(static_cast<uword>(std::ceil(u(i) * k)) - 1), w(k - 1));
  EXPECT_TRUE(all(y == w));
  EXPECT_EQ(next, u(8));
  // Sorting by the leading column undoes the shuffle, which shows the column holds each row's
  // original position.
  const mat back = Y.rows(sort_index(Y.col(0)));
  EXPECT_TRUE(approx_equal(back, join_rows(vec({1.0, 2.0, 3.0, 4.0}), X), "absdiff", 0.0));
  EXPECT_EQ(rndper_(mat(0, 2)).n_cols, 3u);
  EXPECT_EQ(rndper_(uvec({7}))(0), 7u);

  // From the same seed, both block routines must give the same blocks up to order within each
  // block. The first keeps each block sorted, and together the blocks cover 0 to 8 once. p = 0
  // gives one block, and p = 1 gives nine singletons.
  for (double p : {0.0, 0.4, 1.0}) {
    rseed(50);
    const field<uvec> F = rndblocks_(9, p);
    rseed(50);
    const field<uvec> G = rndblock_(9, p);
    ASSERT_EQ(F.n_rows, 1u);
    ASSERT_EQ(F.n_cols, G.n_cols);
    uvec all_;
    for (uword b = 0; b < F.n_cols; ++b) {
      EXPECT_TRUE(F(0, b).is_sorted());
      EXPECT_TRUE(all(F(0, b) == sort(G(0, b))));
      all_ = join_cols(all_, F(0, b));
    }
    EXPECT_TRUE(all(sort(all_) == regspace<uvec>(0, 8)));
    if (p == 0.0) EXPECT_EQ(F.n_cols, 1u);
    if (p == 1.0) EXPECT_EQ(F.n_cols, 9u);
  }
  // Zero elements are rejected by both forms.
  EXPECT_THROW(rndblocks_(0, 0.5), std::logic_error);
  EXPECT_THROW(rndblock_(0, 0.5), std::logic_error);
}
