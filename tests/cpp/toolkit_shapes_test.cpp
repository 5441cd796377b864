// Sizes, constant matrices, stacking, diagonals and vectorisation.
#include <gtest/gtest.h>
#include <type_traits>
#include "zuk/toolkit/toolkit.h"
#include "toolkit_check.h"

using namespace arma;

// The result kind of each overload is part of its contract.
static_assert(std::is_same<decltype(ones_(2, 1)), mat>::value, "");
// ones_ with one size gives a column vector, and onesr_ gives a row vector.
static_assert(std::is_same<decltype(ones_(2)), vec>::value, "");
static_assert(std::is_same<decltype(onesr_(2)), rowvec>::value, "");
// Two scalars joined across give a row; joined down, they give a column.
static_assert(std::is_same<decltype(cbind_(2.0, 5.0)), rowvec>::value, "");
static_assert(std::is_same<decltype(rbind_(2.0, 5.0)), vec>::value, "");
// Two ints stack to an integer vector, while a uvec keeps its type even when a negative int is
// added.
static_assert(std::is_same<decltype(rbind_(2, 5)), ivec>::value, "");
static_assert(std::is_same<decltype(rbind_(uvec(), -1)), uvec>::value, "");
// Two vectors side by side, or two rows stacked, give a full matrix.
static_assert(std::is_same<decltype(cbind_(vec(), vec())), mat>::value, "");
static_assert(std::is_same<decltype(rbind_(rowvec(), rowvec())), mat>::value, "");
// A vector and a scalar stacked stay a vector.
static_assert(std::is_same<decltype(rbind_(vec(), 1.0)), vec>::value, "");

TEST(ToolkitShapes, Sizes) {
  // rows_ and cols_ return int, and a column vector reports one column even when it is empty.
  EXPECT_EQ(rows_(mat(2, 3)), 2);
  EXPECT_EQ(cols_(mat(2, 3)), 3);
  EXPECT_EQ(rows_(vec()), 0);
  EXPECT_EQ(cols_(vec()), 1);
  EXPECT_EQ(cols_(vec(4)), 1);
  EXPECT_EQ(rows_(uvec(5)), 5);
  EXPECT_EQ(rows_(ivec(6)), 6);
}

TEST(ToolkitShapes, ConstantMatrices) {
  // Every result is stored as mat, so row and column vectors are compared by their shapes.
  struct Case { mat got; uword r, c; double fill; };
  // Zero sizes are kept as given: ones_(0, 3) is 0 by 3, zeros_(0) is 0 by 1 and eye_(0) is 0 by
  // 0. all() of an empty comparison is true, so the fill check passes for these.
  Case cases[] = {
      {ones_(0, 3), 0, 3, 1}, {ones_(2, 3), 2, 3, 1}, {ones_(3), 3, 1, 1},
      {onesr_(3), 1, 3, 1},   {zeros_(2, 2), 2, 2, 0}, {zeros_(0), 0, 1, 0},
      {zerosr_(2), 1, 2, 0},  {eye_(0), 0, 0, 0},
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(cs.got.n_rows, cs.r);
    EXPECT_EQ(cs.got.n_cols, cs.c);
    EXPECT_TRUE(all(vectorise(cs.got) == cs.fill));
  }
  EXPECT_TRUE(identical(eye_(3), mat(3, 3, fill::eye)));
  // eyecx_ is the complex identity, with zero imaginary parts.
  cx_mat E = eyecx_(2);
  EXPECT_TRUE(identical(mat(real(E)), mat(2, 2, fill::eye)));
  EXPECT_TRUE(all(vectorise(imag(E)) == 0));
  // repcol_ repeats the column as 3 columns, and reprow_ repeats the row as 2 rows.
  EXPECT_TRUE(identical(repcol_(vec{1.5, -2}, 3), mat{{1.5, 1.5, 1.5}, {-2, -2, -2}}));
  EXPECT_TRUE(identical(reprow_(rowvec{1.5, -2}, 2), mat{{1.5, -2}, {1.5, -2}}));
  // Zero repeats give no columns.
  EXPECT_EQ(repcol_(vec{1, 2}, 0).n_cols, 0u);
  // a negative size is refused instead of allocating billions of elements
  EXPECT_EQ(thrown([] { ones_(-1, 2); }), "size must be non-negative, not -1");
  EXPECT_EQ(thrown([] { eye_(-3); }), "size must be non-negative, not -3");
}

TEST(ToolkitShapes, Stacking) {
  mat A = {{1, 2}, {3, 4}};
  vec x = {5, 6}, z = {7, 8};
  EXPECT_TRUE(identical(cbind_(A, A), mat{{1, 2, 1, 2}, {3, 4, 3, 4}}));
  // The named forms cbindvm_, cbindmv_ and cbindvv_ match the cbind_ overloads with the same order
  // of operands.
  EXPECT_TRUE(identical(cbind_(x, A), mat{{5, 1, 2}, {6, 3, 4}}));
  EXPECT_TRUE(identical(cbindvm_(x, A), cbind_(x, A)));
  EXPECT_TRUE(identical(cbindmv_(A, x), mat{{1, 2, 5}, {3, 4, 6}}));
  EXPECT_TRUE(identical(cbind_(x, z), mat{{5, 7}, {6, 8}}));
  EXPECT_TRUE(identical(cbindvv_(x, z), cbind_(x, z)));
  EXPECT_TRUE(identical(cbind_(rowvec{1, 2}, rowvec{3}), rowvec{1, 2, 3}));
  EXPECT_TRUE(identical(cbind_(rowvec{1, 2}, 9.0), rowvec{1, 2, 9}));
  EXPECT_TRUE(identical(cbind_(2.0, 5.0), rowvec{2, 5}));
  EXPECT_TRUE(identical(rbind_(A, mat{{9, 9}}), mat{{1, 2}, {3, 4}, {9, 9}}));
  EXPECT_TRUE(identical(rbind_(rowvec{1, 2, 3}, rowvec{4, 5, 6}), mat{{1, 2, 3}, {4, 5, 6}}));
  // Two columns stacked give one longer column, not a two-column matrix.
  EXPECT_TRUE(identical(rbind_(x, z), vec{5, 6, 7, 8}));
  EXPECT_TRUE(identical(rbindvv_(x, z), vec{5, 6, 7, 8}));
  // Stacked scalars build a column, as the nested call shows.
  EXPECT_TRUE(identical(rbind_(rbind_(0.5, 0.025), 0.975), vec{0.5, 0.025, 0.975}));
  EXPECT_TRUE(identical(rbind_(0.1, vec{1, 2, 3}), vec{0.1, 1, 2, 3}));
  EXPECT_TRUE(all(rbind_(ivec{1}, ivec{2, 3}) == ivec{1, 2, 3}));
  EXPECT_TRUE(all(rbind_(ivec{1, 2}, 3) == ivec{1, 2, 3}));
  EXPECT_TRUE(all(rbind_(0, ivec{1, 2}) == ivec{0, 1, 2}));
  EXPECT_TRUE(all(rbind_(2, 5) == ivec{2, 5}));
  uvec u = rbind_(uvec{1, 2}, -1);
  // The -1 arrives as 4294967295, the largest 32-bit unsigned value.
  EXPECT_TRUE(all(u == uvec{1, 2, 4294967295u}));
  // Joining across needs equal row counts, and joining down needs equal column counts.
  EXPECT_EQ(thrown([&] { cbind_(A, vec{1, 2, 3}); }),
            "join_rows() / join_horiz(): number of rows must be the same");
  EXPECT_EQ(thrown([&] { rbind_(A, mat(1, 3)); }),
            "join_cols() / join_vert(): number of columns must be the same");
}

TEST(ToolkitShapes, BlockDiagonal) {
  mat A = {{1, 2, 3}, {4, 5, 6}};
  mat B(1, 1, fill::value(7));
  // A 2 by 3 block and a 1 by 1 block make a 3 by 4 matrix, with zeros off the blocks.
  mat D = blockdiag_(A, B);
  EXPECT_TRUE(identical(D, mat{{1, 2, 3, 0}, {4, 5, 6, 0}, {0, 0, 0, 7}}));
  // An empty operand, or an A with no rows, makes the submatrix placement fail.
  for (auto bad : {std::make_pair(mat(), B), std::make_pair(A, mat()), std::make_pair(mat(0, 2), B)})
    EXPECT_EQ(thrown([&] { blockdiag_(bad.first, bad.second); }),
              "Mat::submat(): indices out of bounds or incorrectly used");
}

TEST(ToolkitShapes, DiagonalsAndVectorisation) {
  mat A = {{1, 2}, {3, 4}};
  // vecc_ reads by column, and vecr_ reads by row.
  EXPECT_TRUE(identical(vecc_(A), vec{1, 3, 2, 4}));
  EXPECT_TRUE(identical(vecr_(A), vec{1, 2, 3, 4}));
  EXPECT_TRUE(identical(vecc_(vec{3, 1}), vec{3, 1}));
  // A 2 by 3 matrix has two diagonal entries, 1 and 5.
  EXPECT_TRUE(identical(diag_(mat{{1, 2, 3}, {4, 5, 6}}), vec{1, 5}));
  // diagrv_ replaces the diagonal, and the new diagonal must match its length exactly.
  EXPECT_TRUE(identical(diagrv_(A, vec{9, 8}), mat{{9, 2}, {3, 8}}));
  EXPECT_EQ(thrown([] { diagrv_(mat(3, 3, fill::zeros), vec{1, 2}); }),
            "diagview: given object has incompatible size");
  // The complex form places 1 + 2i and 3 + 4i on the diagonal and leaves zeros off it.
  cx_mat C = diagrv_(eyecx_(2), cx_vec{{1, 2}, {3, 4}});
  EXPECT_EQ(C(1, 1), cx_double(3, 4));
  EXPECT_EQ(C(0, 1), cx_double(0, 0));
}
