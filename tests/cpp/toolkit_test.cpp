/*
 * Checks that vech_, xpnd_ and xpndlow_ give exact results on small cases, with three elements
 * filling a 2x2 matrix, and that expanding an empty vector throws std::logic_error.
 */
#include <gtest/gtest.h>
#include "zuk/toolkit/toolkit.h"

using namespace arma;

TEST(Halfvec, UnderscoredFormsMatchTheRoutines) {
  mat A = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_TRUE(approx_equal(vech_(A), vec({1, 4, 5, 7, 8, 9}), "absdiff", 0));
  mat S = xpnd_(vec({1, 2, 3}));
  EXPECT_TRUE(approx_equal(S, mat({{1, 2}, {2, 3}}), "absdiff", 0));
  EXPECT_TRUE(approx_equal(xpndlow_(vec({1, 2, 3})), mat({{1, 0}, {2, 3}}), "absdiff", 0));
  EXPECT_THROW(xpnd_(vec()), std::logic_error);
}
