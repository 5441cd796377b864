// R lists and arrays of matrices, group helpers, and the annealing options.
#include <gtest/gtest.h>
#include <functional>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

namespace {

// Returns TRUE when the R expression, with L bound to the list, is TRUE.
bool rtrue(const Rcpp::List& L, const std::string& code) {
  // L is bound in R before the code runs, so the expression can refer to it. The result must
  // convert to a single logical.
  rset("L", L);
  return Rcpp::as<bool>(reval(code));
}

}  // namespace

TEST(ToolkitLists, MatricesRoundTrip) {
  field<mat> F(3);
  F(0) = mat{{1, 2}, {3, 4}};
  F(1) = mat(3, 1, fill::value(7.5));
  F(2) = mat();
  // R stores matrices by column, so the row-major literal {{1,2},{3,4}} reads c(1, 3, 2, 4) there.
  // The empty matrix keeps its 0 by 0 dim, and no names are set.
  Rcpp::List L = makelistfrommatfield_(F);
  EXPECT_TRUE(rtrue(L, "is.null(names(L)) && identical(L[[1]], matrix(c(1, 3, 2, 4), 2)) &&"
                       "identical(L[[2]], matrix(7.5, 3, 1)) && identical(dim(L[[3]]), c(0L, 0L))"));
  // Reading the list back gives each matrix bit for bit.
  field<mat> back = makematfieldfromlist_(L);
  ASSERT_EQ(back.n_elem, 3u);
  for (uword i = 0; i < 3; ++i) EXPECT_TRUE(identical(back(i), F(i)));
  // Names are the prefix followed by the zero-based position: beta0, beta1, beta2.
  Rcpp::List N = makelistfrommatfieldwithnames_(F, "beta");
  EXPECT_TRUE(rtrue(N, "identical(names(L), c('beta0', 'beta1', 'beta2'))"));
  EXPECT_TRUE(rtrue(N, "identical(unname(L), " "list(matrix(c(1, 3, 2, 4), 2), matrix(7.5, 3, 1), matrix(0, 0, 0)))"));
  field<mat> nb = makematfieldfromlist_(N);
  for (uword i = 0; i < 3; ++i) EXPECT_TRUE(identical(nb(i), F(i)));
  Rcpp::List G = makelistfrommatfield_(F, Rcpp::CharacterVector{"a", "b", "c"});
  EXPECT_TRUE(rtrue(G, "identical(names(L), c('a', 'b', 'c'))"));
  // names of another length follow R's own rules for names<-
  EXPECT_TRUE(rtrue(makelistfrommatfield_(F, Rcpp::CharacterVector{"a"}), "identical(names(L), c('a', NA, NA))"));
  // Too many names make R's names<- fail, and the error arrives with R's Evaluation error prefix.
  // rfind(..., 0) == 0 checks only that the message starts this way.
  EXPECT_EQ(thrown([&] { makelistfrommatfield_(F, Rcpp::CharacterVector{"a", "b", "c", "d"}); }).rfind(
                "Evaluation error: 'names' attribute [4] must be the same length as the vector [3]", 0),
            0u);
  // An empty field gives a list of length 0.
  EXPECT_EQ(makelistfrommatfield_(field<mat>()).size(), 0);
}

TEST(ToolkitLists, ColumnsRoundTrip) {
  field<vec> F(3);
  F(0) = vec{1, 2};
  F(1) = vec{3};
  F(2) = vec();
  // Each vector becomes a one-column matrix, and the empty one stays 0 by 1.
  Rcpp::List L = makelistfromvecfieldwithnames_(F, "beta");
  EXPECT_TRUE(rtrue(L, "identical(L, list(beta0 = matrix(c(1, 2)), beta1 = matrix(3), beta2 = matrix(0, 0, 1)))"));
  EXPECT_TRUE(rtrue(makelistfromvecfield_(F), "identical(L, list(matrix(c(1, 2)), matrix(3), matrix(0, 0, 1)))"));
  EXPECT_TRUE(rtrue(makelistfromvecfield_(F, Rcpp::CharacterVector{"x", "y", "z"}),
                    "identical(names(L), c('x', 'y', 'z'))"));
  // Stacking the list back joins 1, 2 and 3, with the empty entry adding nothing.
  EXPECT_TRUE(identical(rbindfromvectorlist_(makelistfromvecfield_(F)), vec{1, 2, 3}));
  field<ivec> I(2);
  I(0) = ivec{4, -1};
  I(1) = ivec{};
  // Integer vectors keep R's integer type, including the empty 0 by 1 entry.
  EXPECT_TRUE(rtrue(makelistfromivecfield_(I), "identical(L, list(matrix(c(4L, -1L)), matrix(integer(), 0, 1)))"));
  EXPECT_TRUE(rtrue(makelistfromivecfield_(I, Rcpp::CharacterVector{"p", "q"}), "identical(names(L), c('p', 'q'))"));
  field<uvec> U(2);
  U(0) = uvec{0, 2};
  U(1) = uvec{1};
  // Unsigned entries are shifted up by one, so {0, 2} becomes c(1, 3) to suit R's one-based
  // indexing. They arrive as doubles.
  EXPECT_TRUE(rtrue(makelistfromuvecfield_(U), "identical(L, list(matrix(c(1, 3)), matrix(2)))"));
  field<uvec> Row(1, 2);
  Row(0, 0) = uvec{0, 2};
  Row(0, 1) = uvec{1};
  // The row form keeps the values unshifted: {0, 2} stays c(0, 2).
  EXPECT_TRUE(rtrue(listfromuvecrowfield_(Row), "identical(L, list(matrix(c(0, 2)), matrix(1)))"));
  // an array with rows but no columns has no entry to read
  EXPECT_EQ(thrown([] { makelistfromvecfield_(field<vec>(2, 0)); }), "field::operator(): index out of bounds");
}

TEST(ToolkitLists, ListsToMatrices) {
  reval("L2 <- list(matrix(1:4, 2), matrix(c(TRUE, FALSE, TRUE), 1))");
  // The 2 by 2 block and the logical 1 by 3 block sit on the diagonal of a 3 by 5 result, with
  // TRUE and FALSE becoming 1 and 0.
  mat B = blockdiagfromlist_(reval("L2"));
  EXPECT_TRUE(identical(B, mat{{1, 3, 0, 0, 0}, {2, 4, 0, 0, 0}, {0, 0, 1, 0, 1}}));
  EXPECT_EQ(blockdiagfromlist_(reval("list()")).n_elem, 0u);
  // Each entry is flattened by column, so the 2 by 2 matrix adds 3, 5, 4, 6 and TRUE adds 1.
  EXPECT_TRUE(identical(rbindfromvectorlist_(reval("list(1:2, matrix(c(3, 5, 4, 6), 2), TRUE)")),
                        vec{1, 2, 3, 5, 4, 6, 1}));
  EXPECT_EQ(rbindfromvectorlist_(reval("list()")).n_elem, 0u);
  // a value that is not a list goes through as.list
  field<mat> F = makematfieldfromlist_(reval("as.pairlist(list(matrix(2)))"));
  ASSERT_EQ(F.n_elem, 1u);
  EXPECT_TRUE(identical(F(0), mat(1, 1, fill::value(2))));
  // An entry without dimensions, here 1:3, is refused with Rcpp's Not a matrix.
  EXPECT_EQ(thrown([] { makematfieldfromlist_(reval("list(matrix(1), 1:3)")); }), "Not a matrix.");
  EXPECT_EQ(thrown([] { makematfieldfromlist_(reval("list(matrix('a'))")); }),
            "Not compatible with requested type: [type=character; target=double].");
  EXPECT_EQ(thrown([] { rbindfromvectorlist_(reval("list(1, 'a')")); }),
            "Not compatible with requested type: [type=character; target=double].");
  // the list's own objects are duplicated, never changed
  EXPECT_TRUE(Rcpp::as<bool>(reval("identical(L2, list(matrix(1:4, 2), matrix(c(TRUE, FALSE, TRUE), 1)))")));
}

TEST(ToolkitLists, GroupHelpers) {
  field<uvec> G(3);
  G(0) = uvec{4, 0, 2};
  G(1) = uvec();
  G(2) = uvec{1, 3};
  // Group sizes 3, 0 and 2 give rows 0 to 2 and then 3 to 4, one row of lower and upper bounds per
  // group. The empty group gets lower 3 above upper 2.
  imat lu = grouplowupprowind(G);
  EXPECT_TRUE(all(vectorise(lu) == vectorise(imat{{0, 2}, {3, 2}, {3, 4}})));
  field<uvec> H(2);
  H(0) = uvec{3, 1};
  H(1) = uvec{0};
  // The indices of H are taken in their given order, 3, 1 and then 0, picking 40, 20 and 10.
  EXPECT_TRUE(identical(sortandrbindgivenuvecfield_(vec{10, 20, 30, 40}, H), vec{40, 20, 10}));
  EXPECT_EQ(sortandrbindgivenuvecfield_(vec{1}, field<uvec>()).n_elem, 0u);
  // Row bounds {0, 2} and {3, 4} repeat 5 over rows 0 to 2 and 7 over rows 3 and 4. The last upper
  // row, 4, fixes the length at 5.
  EXPECT_TRUE(identical(xpnd_(vec{5, 7}, imat{{0, 2}, {3, 4}}), vec{5, 5, 5, 7, 7}));
  // Rows that no group covers, here 0 and 2, stay 0.
  EXPECT_TRUE(identical(xpnd_(vec{5, 7}, imat{{1, 1}, {3, 4}}), vec{0, 5, 0, 7, 7}));
  std::pair<std::function<void()>, std::string> errors[] = {
      {[] { sortandrbindgivenuvecfield_(vec{1, 2}, field<uvec>(1).fill(uvec{2})); }, "Mat::elem(): index out of bounds"},
      {[] { xpnd_(vec{5}, imat(1, 1, fill::zeros)); }, "Mat::col(): index out of bounds"},
      {[] { xpnd_(vec(), imat{{0, 2}}); }, "Mat::operator(): index out of bounds"},
      {[] { xpnd_(vec{1, 2}, imat{{0, 2}}); }, "Mat::operator(): index out of bounds"},
      {[&] { xpnd_(vec{5, 7, 9}, lu); }, "Col::rows(): indices out of bounds or incorrectly used"},
      {[] { xpnd_(vec{5, 7}, imat{{0, 9}, {1, 2}}); }, "Col::rows(): indices out of bounds or incorrectly used"},
      // a negative last row would otherwise size the result at billions of rows
      {[] { xpnd_(vec{5}, imat{{0, -6}}); }, "xpnd_: the last group's upper row -6 is negative"},
  };
  // Streaming the expected message labels whichever case fails.
  for (auto& e : errors) EXPECT_EQ(thrown(e.first), e.second) << e.second;
}

TEST(ToolkitAnneal, OptionsFromANamedList) {
  // The list has an unused name and gives sf twice; the first sf, 2, is the one read.
  reval("opt <- list(extra = 'x', sf = 2L, trf = 0.5, it = 3, cs = 0.25, epsln = 1e-6, sl = 4,"
        "            ns = 7.9, mr = TRUE, co = 3L, printi = 10, sf = 99)");
  teskcsa t = maketeskcsaoptfromlist_(reval("opt"));
  EXPECT_EQ(t.sf, 2.0);
  EXPECT_EQ(t.trf, 0.5);
  EXPECT_EQ(t.it, 3.0);
  EXPECT_EQ(t.cs, 0.25);
  // cs2 takes the value of cs.
  EXPECT_EQ(t.cs2, 0.25);
  EXPECT_EQ(t.epsln, 1e-6);
  EXPECT_EQ(t.sl, 4.0);
  // ns = 7.9 becomes the integer 7, and mr = TRUE becomes 1.
  EXPECT_EQ(t.ns, 7);
  EXPECT_EQ(t.mr, 1);
  EXPECT_EQ(t.co, 3);
  EXPECT_EQ(t.printi, 10);
  // Vector and matrix members are left empty by this call.
  EXPECT_EQ(t.v0.n_elem + t.M4.n_elem + t.wr.n_elem + t.W2.n_elem, 0u);
  // Dropping the trailing sf and reversing the order gives the same values, so members are found
  // by name, not by position.
  teskcsa r = maketeskcsaoptfromlist_(reval("rev(opt[-length(opt)])"));
  EXPECT_EQ(r.sf, 2.0);
  EXPECT_EQ(r.printi, 10);
  // Each case breaks one rule: no names, a missing field, a value of length 2, and a string where
  // an integer is needed.
  std::pair<std::string, std::string> errors[] = {
      {"unname(opt)", "Object was created without names."},
      {"opt[names(opt) != 'epsln']", "Index out of bounds: [index='epsln']."},
      {"replace(opt, 'it', list(1:2))", "Expecting a single value: [extent=2]."},
      {"replace(opt, 'ns', list('a'))", "Not compatible with requested type: [type=character; target=integer]."},
  };
  for (auto& e : errors) EXPECT_EQ(thrown([&] { maketeskcsaoptfromlist_(reval(e.first)); }), e.second) << e.first;
}
