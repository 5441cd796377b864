// R-object converters: the routines' coercion rules, and clones that leave the
// object untouched.
#include <gtest/gtest.h>
#include <functional>
#include "zuk/toolkit/toolkit.h"
#include "support_r.h"
#include "toolkit_check.h"

using namespace arma;

// Integer and logical input is converted to doubles, and a logical NA becomes NaN, which identical
// counts as equal to NaN.
TEST(ToolkitConvert, ValuesAndShapes) {
  SEXP im = reval("matrix(1:6, 2)");
  mat A = rtoA_(im);
  EXPECT_TRUE(identical(A, mat{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_TRUE(identical(rtoAclone_(im), A));
  EXPECT_TRUE(identical(rtoA_(reval("matrix(c(TRUE, NA), 1)")), mat{{1, datum::nan}}));
  // The vector form flattens a matrix column by column.
  EXPECT_TRUE(identical(rtoa_(reval("matrix(c(1.5, 2, 3, 4, 5, 6), 2)")), vec{1.5, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rtoa_(reval("numeric()")).n_elem, 0u);
  EXPECT_TRUE(identical(rtoaclone_(reval("c(2, -1)")), vec{2, -1}));
  // Doubles become integers by truncation toward zero: 1.9 gives 1 and -1.9 gives -1.
  EXPECT_TRUE(all(rtoai_(reval("c(1.9, -1.9)")) == ivec{1, -1}));
  // An NA element stays NA_INTEGER.
  EXPECT_TRUE(all(rtoaiclone_(reval("c(1.9, -1.9, NA)")) == ivec{1, -1, NA_INTEGER}));
  imat I = rtoAiclone_(reval("matrix(c(2.7, -3, 4, 5), 2)"));
  EXPECT_TRUE(all(vectorise(I) == ivec{2, -3, 4, 5}));
  EXPECT_EQ(I.n_rows, 2u);
  // Only the first element is read, so c(5, 6, 7) gives 5 and TRUE gives 1.
  EXPECT_EQ(rtodouble_(reval("TRUE")), 1.0);
  EXPECT_EQ(rtodouble_(reval("c(5, 6, 7)")), 5.0);
  EXPECT_EQ(rtodouble_(reval("3L")), 3.0);
}

// The clones are modified or called on an integer matrix, and R's identical then checks that o
// still equals its saved copy o0.
TEST(ToolkitConvert, ClonesLeaveTheObjectAlone) {
  reval("o <- matrix(c(1L, 4L, 9L, 16L), 2); o0 <- o");
  SEXP o = reval("o");
  mat A = rtoAclone_(o);
  A(0, 0) = 100;
  rtoaclone_(o);
  rtoaiclone_(o);
  rtoAiclone_(o);
  EXPECT_TRUE(Rcpp::as<bool>(reval("identical(o, o0)")));
  EXPECT_TRUE(identical(rtoAclone_(o), rtoA_(o)));
  EXPECT_TRUE(identical(rtoaclone_(o), rtoa_(o)));
  EXPECT_TRUE(all(rtoaiclone_(o) == rtoai_(o)));
}

// Vectors are refused by the matrix forms with "Not a matrix.". A character vector still gets the
// coercion message, because the type is checked before the shape.
TEST(ToolkitConvert, Errors) {
  std::pair<std::function<void()>, std::string> errors[] = {
      {[] { rtoA_(reval("c(1, 2, 3, 4, 5, 6)")); }, "Not a matrix."},
      {[] { rtoAclone_(reval("1:3")); }, "Not a matrix."},
      {[] { rtoAiclone_(reval("c(1.5, 2)")); }, "Not a matrix."},
      // coercion comes first
      {[] { rtoA_(reval("letters")); }, "Not compatible with requested type: [type=character; target=double]."},
      {[] { rtoA_(reval("NULL")); }, "Not compatible with requested type: [type=NULL; target=double]."},
      {[] { rtoa_(reval("list(1)")); }, "Not compatible with requested type: [type=list; target=double]."},
      {[] { rtoai_(reval("c('1', '2')")); }, "Not compatible with requested type: [type=character; target=integer]."},
      {[] { rtoAiclone_(reval("matrix('a')")); }, "Not compatible with requested type: [type=character; target=integer]."},
      {[] { rtodouble_(reval("sum")); }, "Not compatible with requested type: [type=builtin; target=double]."},
      // an empty object has no first element to read
      {[] { rtodouble_(reval("numeric()")); }, "cannot read a double from an object of length 0"},
  };
  // thrown returns an empty string when nothing is thrown, so a call that succeeds fails its
  // comparison.
  for (auto& e : errors) EXPECT_EQ(thrown(e.first), e.second);
}

TEST(ToolkitConvert, NumbersInMessagesAreSpelledAsRSpellsThem) {
  // NA and NaN must be told apart, NaN loses its sign, and large values go to six significant
  // digits in exponent form: 123456789 gives 1.23457e+08.
  const struct { double x; const char* text; } cases[] = {
      {NA_REAL, "NA"}, {R_NaN, "NaN"}, {-R_NaN, "NaN"}, {R_PosInf, "Inf"}, {R_NegInf, "-Inf"},
      {0.5, "0.5"}, {-3.0, "-3"}, {1e-200, "1e-200"}, {123456789.0, "1.23457e+08"}, {0.0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(fmtnum_(c.x), c.text) << c.text;
  // NA survives the trip through R's conversion of an argument
  EXPECT_EQ(fmtnum_(rnum("NA_real_")), "NA");
  EXPECT_EQ(fmtnum_(rvec("c(1, NA)")(1)), "NA");
}
