// Selection by bounds, position searches and unique values.
#include <gtest/gtest.h>
#include <functional>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {
const double NaN = datum::nan;
}

TEST(ToolkitSelect, BoundsOfEachForm) {
  vec z = {0, 1, 2, 3, 4}, x = {10, 11, 12, 13, 14};
  mat X = join_rows(x, -x);
  using Sel = vec (*)(vec, vec, double, double, uvec&);
  // With key 0 to 4 and bounds 1 and 3, selif_ and selifgtlt_ keep position 2 only. selifge_ also
  // keeps 1, and selifgele_ keeps 1, 2 and 3.
  struct Case { Sel f; uvec want; } cases[] = {
      {selif_, {2}}, {selifgtlt_, {2}}, {selifge_, {1, 2}}, {selifgele_, {1, 2, 3}}};
  for (const Case& cs : cases) {
    uvec ind;
    vec got = cs.f(x, z, 1, 3, ind);
    // ind holds the positions kept, and the values returned are x at those positions.
    EXPECT_TRUE(all(ind == cs.want));
    EXPECT_TRUE(identical(got, vec(x.elem(cs.want))));
  }
  uvec ind;
  // The matrix forms keep whole rows.
  EXPECT_TRUE(identical(selif_(X, z, 1, 3, ind), mat(X.rows(uvec{2}))));
  EXPECT_TRUE(identical(selifge_(X, z, 1, 3, ind), mat(X.rows(uvec{1, 2}))));
  EXPECT_TRUE(all(ind == uvec{1, 2}));
  // findind_ and findindge_ return the positions alone, matching selif_ and selifge_.
  EXPECT_TRUE(all(findind_(z, 1, 3) == uvec{2}));
  EXPECT_TRUE(all(findindge_(z, 1, 3) == uvec{1, 2}));
  // nothing selected: empty results, and the matrix keeps its columns
  EXPECT_EQ(selif_(x, z, 5, 9, ind).n_elem, 0u);
  EXPECT_EQ(ind.n_elem, 0u);
  mat E = selif_(X, z, 5, 9, ind);
  EXPECT_EQ(E.n_rows, 0u);
  EXPECT_EQ(E.n_cols, 2u);
  // masks that agree: NaN selected by every form; reversed bounds as documented
  EXPECT_TRUE(all(findind_(vec{NaN, 2}, 1, 3) == uvec{0, 1}));
  // With the bounds reversed as 3 and 1, findind_ gives 1, 2, 3 and findindge_ gives 1, 2. With
  // equal bounds 2 and 2, findind_ keeps 2 and findindge_ keeps nothing.
  EXPECT_TRUE(all(findind_(z, 3, 1) == uvec{1, 2, 3}));
  EXPECT_TRUE(all(findindge_(z, 3, 1) == uvec{1, 2}));
  EXPECT_TRUE(all(findind_(z, 2, 2) == uvec{2}));
  EXPECT_EQ(findindge_(z, 2, 2).n_elem, 0u);
  // A key whose length differs from the values fails in Armadillo's comparison. rfind(..., 0) == 0
  // tests only the start of the message.
  EXPECT_EQ(thrown([&] { selif_(x, vec{1, 2}, 0, 1, ind); }).rfind("operator>: incompatible matrix dimensions", 0), 0u);
  EXPECT_EQ(thrown([&] { selifge_(X, vec{1, 2}, 0, 1, ind); }).rfind("operator>=: incompatible matrix dimensions", 0), 0u);
}

TEST(ToolkitSelect, PositionSearches) {
  vec x = {0, NaN, -0.0, 2};
  // NaN counts as nonzero, and -0.0 counts as zero.
  EXPECT_TRUE(all(findnz_(x) == uvec{1, 3}));
  EXPECT_TRUE(all(findz_(x) == uvec{0, 2}));
  // Positions are zero-based: 7 sits at 1 and 3 sits at 0.
  EXPECT_EQ(maxindcc_(vec{3, 7, 5}), 1);
  EXPECT_EQ(minindcc_(vec{3, 7, 5}), 0);
  // The NaN is passed over, so 2 at position 1 is the maximum.
  EXPECT_EQ(maxindcc_(vec{NaN, 2, 1}), 1);
  // Per column: 1, 3, 2 peaks at row 1, and 5, 2, 4 peaks at row 0.
  EXPECT_TRUE(all(maxindc_(mat{{1, 5}, {3, 2}, {2, 4}}) == ivec{1, 0}));
  EXPECT_TRUE(all(minindc_(mat{{1, 5}, {3, 2}, {2, 4}}) == ivec{0, 1}));
  // A tie for the extreme, a column of NaN only, or an empty input has no single position, and
  // each of these cases throws.
  std::pair<std::function<void()>, std::string> errors[] = {
      {[] { maxindcc_(vec{7, 3, 7}); }, "conv_to(): given object doesn't have exactly one element"},
      {[] { minindcc_(vec{3, 3}); }, "conv_to(): given object doesn't have exactly one element"},
      {[] { maxindc_(mat{{1, 5}, {3, 5}}); }, "conv_to(): given object doesn't have exactly one element"},
      {[] { minindc_(mat(2, 1, fill::value(NaN))); }, "conv_to(): given object doesn't have exactly one element"},
      {[] { maxindcc_(vec()); }, "max(): object has no elements"},
      {[] { minindcc_(vec()); }, "min(): object has no elements"},
      {[] { maxindc_(mat(0, 2)); }, "Mat::init(): requested size is not compatible with column vector layout"},
  };
  for (auto& e : errors) EXPECT_EQ(thrown(e.first), e.second);
}

TEST(ToolkitSelect, UniqueValuesAgreeWithR) {
  vec x = {2.5, 1, 2.5, 4};
  ivec labels, icounts;
  vec counts;
  // Unique values come back sorted. labels gives each input the one-based rank of its value, and
  // counts gives how often each value occurs.
  EXPECT_TRUE(identical(matuniq_(x, counts, labels), vec{1, 2.5, 4}));
  EXPECT_TRUE(all(labels == ivec{2, 1, 2, 3}));
  EXPECT_TRUE(identical(counts, vec{1, 2, 1}));
  // An integer count vector is accepted as well.
  matuniq_(x, icounts, labels);
  EXPECT_TRUE(all(icounts == ivec{1, 2, 1}));
  const ivec xi = {5, -2, 5, 5, 0};
  // For integer input the unique values are -2, 0 and 5, with 5 occurring three times.
  EXPECT_TRUE(all(matuniq_(xi, counts, labels) == ivec{-2, 0, 5}));
  EXPECT_TRUE(all(labels == ivec{3, 1, 3, 3, 2}));
  EXPECT_TRUE(identical(counts, vec{1, 1, 3}));
  // Empty input empties every output.
  EXPECT_EQ(matuniq_(vec(), counts, labels).n_elem, 0u);
  EXPECT_EQ(counts.n_elem + labels.n_elem, 0u);
  EXPECT_EQ(thrown([&] { matuniq_(vec{1, NaN}, counts, labels); }), "unique(): detected NaN");

  // Forty draws from four values are checked against R's sort(unique()), table() and match().
  reval("set.seed(4); y <- sample(c(0.5, -1, 3, 7.25), 40, replace = TRUE)");
  vec y = rvec("y");
  vec u = matuniq_(y, counts, labels);
  EXPECT_TRUE(identical(u, rvec("sort(unique(y))")));
  EXPECT_TRUE(identical(counts, rvec("as.numeric(table(y))")));
  EXPECT_TRUE(all(labels == Rcpp::as<ivec>(reval("match(y, sort(unique(y)))"))));

  // c4 is presized to 40, and after the call it holds only the four counts.
  vec sorted, c4(40);
  uvec order;
  EXPECT_TRUE(identical(uniquec_(y, c4, sorted, order), rvec("sort(unique(y))")));
  EXPECT_TRUE(identical(c4, rvec("as.numeric(table(y))")));
  EXPECT_TRUE(identical(sorted, rvec("sort(y)")));
  // order is one-based: subtracting 1 and indexing y gives the sorted values.
  EXPECT_TRUE(identical(vec(y.elem(order - 1)), sorted));
}

TEST(ToolkitSelect, SortedSummaryEdges) {
  vec counts(4), sorted;
  uvec order;
  EXPECT_TRUE(identical(uniquec_(vec{2.5, 1, 2.5, 4}, counts, sorted, order), vec{1, 2.5, 4}));
  EXPECT_TRUE(identical(counts, vec{1, 2, 1}));
  EXPECT_TRUE(identical(sorted, vec{1, 2.5, 2.5, 4}));
  // The two 2.5 entries may come back in either order.
  EXPECT_TRUE(all(order == uvec{2, 1, 3, 4}) || all(order == uvec{2, 3, 1, 4}));
  vec shortc(1);
  // counts must already hold as many entries as there are unique values; a single slot for two
  // values fails.
  std::pair<std::function<void()>, std::string> errors[] = {
      {[&] { uniquec_(vec{1, NaN}, counts, sorted, order); }, "sort(): detected NaN"},
      {[&] { uniquec_(vec(), counts, sorted, order); }, "Mat::operator(): index out of bounds"},
      {[&] { uniquec_(vec{1, 2}, shortc, sorted, order); }, "Mat::operator(): index out of bounds"},
  };
  for (auto& e : errors) EXPECT_EQ(thrown(e.first), e.second);
}
