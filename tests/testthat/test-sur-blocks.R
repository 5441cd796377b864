# SUR statistics handed to R code: cross-product sums and the residual
# quantities of the error-precision and Student-t weight blocks.

set.seed(11)
n <- 7; d <- 3; k <- 4
X <- matrix(rnorm(n * d * k), n * d, k)
y <- rnorm(n * d)
A <- crossprod(matrix(rnorm(d * d), d)) + diag(d)
lam <- rgamma(n, 2, 2)
obs <- function(i) (i - 1) * d + seq_len(d)

# sum_i w_i X_i' A X_i and sum_i w_i X_i' A y_i, observation by observation
rsums <- function(w) {
  XX <- matrix(0, k, k); Xy <- matrix(0, k, 1)
  for (i in seq_len(n)) {
    Xi <- X[obs(i), , drop = FALSE]
    XX <- XX + w[i] * t(Xi) %*% A %*% Xi
    Xy <- Xy + w[i] * t(Xi) %*% A %*% y[obs(i)]
  }
  list(XominvX = XX, Xominvy = Xy)
}

test_that("cross-product sums equal their formulas, with and without weights", {
  s <- zcall("betasuresum", y, n, X, k, A, d)
  expect_named(s, c("XominvX", "Xominvy"))
  expect_equal(s, rsums(rep(1, n)), tolerance = 1e-12)
  st <- zcall("betasuretsum", y, n, X, k, A, lam, d)
  expect_named(st, c("XominvX", "Xominvy"))
  expect_equal(st, rsums(lam), tolerance = 1e-12)
  # the stacked-error precision kron(I_n, A) gives the same sums at once
  W <- kronecker(diag(n), A)
  expect_equal(s$XominvX, t(X) %*% W %*% X, tolerance = 1e-12)
  expect_equal(s$Xominvy, t(X) %*% W %*% y, tolerance = 1e-12)
  # a weight of 2 doubles the observation's contribution
  w2 <- rep(1, n); w2[3] <- 2
  expect_equal(zcall("betasuretsum", y, n, X, k, A, w2, d), rsums(w2), tolerance = 1e-12)
})

test_that("the sums read only the first n observations, and none for n = 0", {
  expect_equal(zcall("betasuresum", c(y, 1, 2, 3), n, rbind(X, diag(1, d, k)), k, A, d),
               rsums(rep(1, n)), tolerance = 1e-12)
  expect_equal(zcall("betasuresum", y, 0L, X, k, A, d),
               list(XominvX = matrix(0, k, k), Xominvy = matrix(0, k, 1)))
  expect_equal(zcall("betasuretsum", y, 0L, X, k, A, numeric(), d),
               list(XominvX = matrix(0, k, k), Xominvy = matrix(0, k, 1)))
})

test_that("error-precision statistics equal E E' and its weighted form", {
  xb <- drop(X %*% rnorm(k))
  E <- matrix(y - xb, d, n)
  S <- zcall("ominvsureupdate", y, n, d, xb)
  expect_equal(S, E %*% t(E), tolerance = 1e-12)
  expect_equal(zcall("ominvsuretupdate", y, n, d, xb, lam), E %*% diag(lam) %*% t(E),
               tolerance = 1e-12)
  expect_identical(zcall("ominvsuretupdate", y, n, d, xb, rep(1, n)), S)
  # surplus residuals are ignored
  expect_equal(zcall("ominvsureupdate", c(y, 5), n, d, c(xb, 1)), S)
  # one equation: the sum of squares
  expect_equal(zcall("ominvsureupdate", y, n * d, 1L, xb), matrix(sum((y - xb)^2)),
               tolerance = 1e-12)
})

test_that("weight parameters are the Gamma shape and rates of the full conditionals", {
  xb <- drop(X %*% rnorm(k))
  E <- matrix(y - xb, d, n)
  nu <- 4.5
  u <- zcall("lamsuretupdate", y, n, d, xb, A, nu)
  expect_named(u, c("nu1", "d1"))
  expect_identical(u$nu1, (d + nu) / 2)
  expect_equal(u$d1, matrix((nu + colSums(E * (A %*% E))) / 2), tolerance = 1e-12)
  expect_equal(zcall("lamsuretupdate", y, n, d, y, A, nu)$d1, matrix(nu / 2, n, 1))
})

test_that("inconsistent sizes give the library's errors and R goes on", {
  xb <- drop(X %*% rnorm(k))
  cases <- list(
    list("betasuresum", list(y[-1], n, X, k, A, d), "Col::rows(): indices out of bounds"),
    list("betasuresum", list(y, n, X[-1, ], k, A, d), "Mat::rows(): indices out of bounds"),
    list("betasuresum", list(y, n, X, k, diag(2), d), "matrix multiplication"),
    list("betasuretsum", list(y, n, X, k, A, lam[-1], d), "Mat::operator(): index out of bounds"),
    list("ominvsuretupdate", list(y, n, d, xb, lam[-1]), "element-wise multiplication"),
    list("ominvsureupdate", list(y, n, d, xb[-1]), "subtraction"),
    list("lamsuretupdate", list(y, n, d, xb, diag(2), 4), "matrix multiplication")
  )
  for (cs in cases) {
    e <- do.call(zcondition, c(cs[[1]], cs[[2]]))
    expect_s3_class(e, "error")
    expect_match(conditionMessage(e), cs[[3]], fixed = TRUE, info = cs[[1]])
  }
  expect_equal(zcall("ominvsureupdate", y, n, d, y), matrix(0, d, d))
})
