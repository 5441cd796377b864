A <- matrix(1:9, 3, byrow = TRUE)

test_that("half-vectorisation reads the lower triangle row by row", {
  expect_equal(zcall("vech", A), matrix(c(1, 4, 5, 7, 8, 9)))
  expect_equal(zcall("vech1", A), matrix(c(4, 7, 8)))
  expect_equal(zcall("xpnd", c(1, 2, 3)), matrix(c(1, 2, 2, 3), 2))
  expect_equal(zcall("xpndlow", c(1, 2, 3)), matrix(c(1, 2, 0, 3), 2))
  expect_equal(zcall("xpnd1", 0.5), matrix(c(1, 0.5, 0.5, 1), 2))
  expect_equal(zcall("vech", matrix(7)), matrix(7))
  expect_equal(zcall("vech", matrix(1:6, 2)), matrix(c(1, 2, 4)))
})

test_that("the size rules use leading elements and ignore the rest", {
  cases <- list(
    list("xpnd", 1:4, matrix(c(1, 2, 2, 3), 2)),
    list("xpnd", 1:2, matrix(1)),
    list("xpndlow", 1:5, matrix(c(1, 2, 0, 3), 2)),
    list("xpnd1", c(0.3, 9), matrix(c(1, 0.3, 0.3, 1), 2)),
    list("xpnd1", c(1, 2, 3), matrix(c(1, 1, 2, 1, 1, 3, 2, 3, 1), 3)),
    list("xpnd1", numeric(), matrix(1)),
    list("vech1", matrix(numeric(), 0, 0), matrix(numeric(), 0, 1))
  )
  for (cs in cases) expect_equal(zcall(cs[[1]], cs[[2]]), cs[[3]], info = cs[[1]])
})

test_that("impossible shapes raise the library's bounds errors", {
  cases <- list(
    list("vech", matrix(numeric(), 0, 3), "Mat::operator(): index out of bounds"),
    list("vech", matrix(numeric(), 1, 0), "Mat::operator(): index out of bounds"),
    list("vech", matrix(1:6, 3), "Mat::operator(): indices out of bounds or incorrectly used"),
    list("vech1", matrix(1:3, 3), "Mat::operator(): indices out of bounds or incorrectly used"),
    list("xpndlow", numeric(), "Mat::operator(): index out of bounds")
  )
  for (cs in cases) expect_error(zcall(cs[[1]], cs[[2]]), cs[[3]], fixed = TRUE)
})

test_that("building and half-vectorising are inverse", {
  set.seed(1)
  for (n in 1:5) {
    S <- crossprod(matrix(rnorm(n * n), n))
    expect_equal(zcall("xpnd", zcall("vech", S)), S)
    R <- cov2cor(S + diag(n))
    expect_equal(zcall("xpnd1", zcall("vech1", R)), R)
    v <- rnorm(n * (n + 1) / 2)
    expect_equal(zcall("vech", zcall("xpnd", v)), matrix(v))
    expect_identical(zcall("xpnd", v), t(zcall("xpnd", v)))
  }
})
