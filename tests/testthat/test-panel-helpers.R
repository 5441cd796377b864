# Panel matrix helpers: the Woodbury forms against direct inverses, the draws
# from a precision given by its upper Cholesky factor against back
# substitution on R's own normals, and the log-diagonal half-vectorisation.

set.seed(40)
spd <- function(m) crossprod(matrix(rnorm(m * m), m)) + diag(m)

test_that("matinverse is the inverse of the low-rank update", {
  A <- spd(4); B <- matrix(rnorm(8), 4, 2); C <- spd(2)
  M <- zcall("matinverse", A, B, C)
  expect_equal(dim(M), c(4L, 4L))
  expect_equal(M, solve(solve(A) + B %*% solve(C) %*% t(B)), tolerance = 1e-10)
  expect_equal(M, t(M), tolerance = 1e-12)
  expect_equal(zcall("matinverse", A, matrix(0, 4, 2), C), A)
  # the general inverse, not the positive-definite one: an indefinite C works
  Cn <- diag(c(-5, 3))
  expect_equal(zcall("matinverse", A, B, Cn),
               A - A %*% B %*% solve(Cn + t(B) %*% A %*% B) %*% t(B) %*% A,
               tolerance = 1e-10)
})

test_that("matinverse reports bad shapes and a singular inner matrix", {
  A <- spd(3); B <- matrix(rnorm(6), 3, 2); C <- spd(2)
  expect_error(zcall("matinverse", A, matrix(1, 2, 2), C), "matrix multiplication")
  expect_error(zcall("matinverse", A, B, spd(3)), "addition")
  expect_error(zcall("matinverse", A, matrix(0, 3, 2), matrix(0, 2, 2)),
               "inv\\(\\): matrix is singular")
})

test_that("matinverse3 is the marginal precision of one individual, exactly symmetric", {
  h <- 2.5; Wi <- matrix(rnorm(10), 5, 2); Dinv <- spd(2)
  P <- zcall("matinverse3", 5L, h, Wi, Dinv)
  expect_equal(P, solve(diag(5) / h + Wi %*% solve(Dinv) %*% t(Wi)), tolerance = 1e-10)
  expect_identical(P, t(P))
  expect_identical(zcall("matinverse3", 3L, h, matrix(0, 3, 2), Dinv), diag(h, 3))
  # one random intercept: (s2 I + tau2 1 1')^-1 in closed form
  s2 <- 0.7; tau2 <- 1.9; Ti <- 4
  P1 <- zcall("matinverse3", Ti, 1 / s2, matrix(1, Ti, 1), matrix(1 / tau2))
  expect_equal(P1, (diag(Ti) - tau2 / (s2 + Ti * tau2)) / s2, tolerance = 1e-12)
})

test_that("matinverse3 reports bad sizes and a singular system", {
  Wi <- matrix(rnorm(6), 3, 2)
  expect_error(zcall("matinverse3", 3L, 1, Wi, spd(3)), "addition")
  expect_error(zcall("matinverse3", 4L, 1, Wi, spd(2)),
               "Ti must equal the number of rows of Wi (3), not 4", fixed = TRUE)
  expect_error(zcall("matinverse3", -1L, 1, Wi, spd(2)), "Ti must be at least 0 (got -1)",
               fixed = TRUE)
  expect_error(zcall("matinverse3", 3L, 1, matrix(0, 3, 2), matrix(0, 2, 2)),
               "inv\\(\\): matrix is singular")
})

test_that("rmvn0 and rmvn back-substitute R's own normals, reading the upper triangle", {
  R <- chol(spd(3))
  mu <- c(1, -2, 0.5)
  set.seed(3)
  x0 <- zcall("rmvn0", R)
  x1 <- zcall("rmvn", mu, R)
  after <- runif(1)
  set.seed(3)
  z <- rnorm(6)
  expect_equal(dim(x0), c(3L, 1L))
  expect_equal(c(x0), backsolve(R, z[1:3]), tolerance = 1e-12)
  expect_equal(c(x1), mu + backsolve(R, z[4:6]), tolerance = 1e-12)
  expect_identical(runif(1), after)
  # the lower triangle is never read
  Rg <- R; Rg[lower.tri(Rg)] <- 99
  set.seed(4); a <- zcall("rmvn", mu, R)
  set.seed(4); b <- zcall("rmvn", mu, Rg)
  expect_identical(a, b)
  # the identity factor returns the normals themselves
  set.seed(5); i0 <- zcall("rmvn0", diag(4))
  set.seed(5); i1 <- zcall("rmvn", mu, diag(3))
  set.seed(5)
  expect_identical(c(i0), rnorm(4))
  set.seed(5)
  expect_identical(c(i1), mu + rnorm(3))
})

test_that("rmvn draws have the precision's inverse as covariance", {
  P <- matrix(c(2, 0.8, 0.8, 1), 2)
  R <- chol(P); mu <- c(1, 2); m <- 4000
  set.seed(6)
  x <- t(replicate(m, c(zcall("rmvn", mu, R))))
  V <- solve(P)
  # means within 4 Monte Carlo standard errors; variances within 4 standard
  # errors of a normal sample variance
  expect_true(all(abs(colMeans(x) - mu) < 4 * sqrt(diag(V) / m)))
  expect_true(all(abs(apply(x, 2, var) - diag(V)) < 4 * diag(V) * sqrt(2 / m)))
})

test_that("rmvn0 and rmvn report a factor of the wrong shape", {
  expect_error(zcall("rmvn0", matrix(1, 2, 3)), "square")
  expect_error(zcall("rmvn", c(1, 2, 3), diag(2)), "number of rows")
})

test_that("vechlog and xpndlowexp map a positive-diagonal factor to free values and back", {
  expect_equal(c(zcall("vechlog", matrix(3))), log(3))
  A <- matrix(c(2, 5, 7, 3), 2)   # A[1, 2] = 7 is never read
  expect_equal(c(zcall("vechlog", A)), c(log(2), 5, log(3)))
  expect_identical(zcall("xpndlowexp", c(0, 0.5, 0)), matrix(c(1, 0.5, 0, 1), 2))
  expect_identical(zcall("xpndlowexp", c(0, 0.5, 0, 9)), matrix(c(1, 0.5, 0, 1), 2))
  expect_identical(zcall("xpndlowexp", c(0, 0.5, 0, 9, 9)), matrix(c(1, 0.5, 0, 1), 2))
  expect_equal(zcall("xpndlowexp", 0.3), matrix(exp(0.3)))
  L <- matrix(0, 4, 4)
  L[lower.tri(L)] <- rnorm(6)
  diag(L) <- exp(rnorm(4))
  v <- zcall("vechlog", L)
  expect_equal(length(v), 10L)
  # row by row: row i holds L[i, 1:i] with the diagonal logged, last
  expect_equal(c(v), unlist(lapply(1:4, function(i) c(L[i, seq_len(i - 1)], log(L[i, i])))))
  expect_equal(zcall("xpndlowexp", c(v)), L, tolerance = 1e-14)
  w <- rnorm(10)
  expect_equal(c(zcall("vechlog", zcall("xpndlowexp", w))), w, tolerance = 1e-14)
  # a zero diagonal entry gives -Inf, a negative one NaN, without an error
  expect_equal(c(zcall("vechlog", diag(c(0, 1)))), c(-Inf, 0, 0))
  expect_true(is.nan(c(zcall("vechlog", matrix(-1)))))
})

test_that("vechlog and xpndlowexp report empty and too narrow input", {
  expect_error(zcall("vechlog", matrix(0, 0, 0)), "index out of bounds")
  expect_error(zcall("vechlog", matrix(1, 3, 2)), "indices out of bounds")
  expect_error(zcall("xpndlowexp", numeric(0)), "index out of bounds")
})
