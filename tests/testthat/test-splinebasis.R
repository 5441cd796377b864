# The additive design and its smoothness prior: spline blocks on quantile
# knots with the Ornstein-Uhlenbeck prior, linear blocks, and block 0.

basis_data <- function(n = 80L) {
  set.seed(4)
  list(V0 = cbind(1, rnorm(n)), W = cbind(rexp(n), runif(n), rnorm(n)), n = n)
}

# The forward O-U difference matrix in the reduced coefficients, from the
# knot spacings h (h[j] = k_j - k_(j-1), 1-based so that h[1] ends at knot 1).
ou_forward <- function(knots) {
  m <- length(knots); h <- c(knots[1], diff(knots)); Q <- diag(m - 1)
  # 0-based row i uses h_i and h_(i+1), which are h[i + 1] and h[i + 2] here
  for (i in seq_len(m - 1)[-(1:2)] - 1) {
    sl <- sqrt(h[i + 2])
    Q[i + 1, i - 1] <- (1 - h[i + 1]) / sl
    Q[i + 1, i] <- h[i + 1] / sl - 2 / sl
    Q[i + 1, i + 1] <- 1 / sl
  }
  Q
}

test_that("the twelve elements, the block sizes and the design columns", {
  d <- basis_data()
  K <- c(7L, 4L, 5L)
  mu0 <- c(0.5, -1, 0.2, 0.3, 2, 0.1, 0.4, 99)
  r <- ou_design(d$V0, d$W, K, mu0)
  expect_identical(names(r), c("Bw", "beta0r_", "A0_", "A0inv_", "Bls", "DBls", "beta0rls_",
                               "A0ls_", "A0invls_", "Kls", "kf", "L0pls_"))
  # a spline block has K - 1 coefficients, four knots or fewer give a linear term
  expect_identical(r$kf, matrix(c(2L, 6L, 1L, 4L), ncol = 1))
  k <- sum(r$kf)
  expect_identical(dim(r$Bw), c(d$n, k))
  expect_identical(dim(r$beta0r_), c(k, 1L))
  for (nm in c("Bls", "beta0rls_", "A0ls_", "A0invls_", "L0pls_")) expect_length(r[[nm]], 4)
  expect_length(r$DBls, 3); expect_length(r$Kls, 3)
  expect_identical(dim(r$DBls[[2]]), c(0L, 0L))
  expect_identical(dim(r$Kls[[2]]), c(0L, 1L))
  expect_identical(dim(r$DBls[[3]]), c(d$n, 4L))
  expect_equal(r$Bw, do.call(cbind, r$Bls))
  expect_identical(r$Bls[[1]], d$V0)
  expect_identical(r$Bls[[3]], d$W[, 2, drop = FALSE])
  # knots: R's own quantiles at 0, K - 2 points from 0.1 to 0.9, and 1
  for (j in c(1, 3)) {
    p <- c(0, seq(0.1, 0.9, length.out = K[j] - 2), 1)
    expect_equal(drop(r$Kls[[j]]), unname(quantile(d$W[, j], p)), tolerance = 1e-15)
  }
  # mu0 is read from the front: two for V0, two per spline, one per linear block
  expect_equal(drop(r$beta0r_), unlist(lapply(r$beta0rls_, drop)))
  expect_equal(drop(r$beta0rls_[[1]]), c(0.5, -1))
  expect_equal(drop(r$beta0rls_[[3]]), 2)
  expect_equal(drop(r$beta0rls_[[2]])[1:2], c(0.2, 0.3))
  expect_equal(drop(r$beta0rls_[[4]])[1:2], c(0.1, 0.4))
})

test_that("every block's prior: precision, covariance, factor and mean", {
  d <- basis_data()
  K <- c(9L, 3L)
  mu0 <- c(0, 1, 0.7, -0.4, 0.25)
  W <- d$W[, 1:2]
  r <- zcall("makebasisdatOU", d$V0, W, K, mu0)
  for (j in seq_along(r$A0invls_)) {
    P <- r$A0invls_[[j]]; L <- r$L0pls_[[j]]
    expect_equal(P %*% r$A0ls_[[j]], diag(nrow(P)), tolerance = 1e-10, info = j)
    expect_equal(crossprod(L), P, tolerance = 1e-12, info = j)
    expect_true(all(L[lower.tri(L)] == 0), info = j)
  }
  # block 0 and linear blocks: the full cross-product, no division by n
  expect_equal(r$A0invls_[[1]], crossprod(d$V0), tolerance = 1e-14)
  expect_equal(drop(r$A0invls_[[3]]), sum(W[, 2]^2), tolerance = 1e-14)
  # the spline block: Q theta ~ N(a, blockdiag(Omega, I)), Omega the leading
  # 2 x 2 block of the inverse of B'B / n
  kn <- drop(r$Kls[[1]]); Q <- ou_forward(kn); B <- r$Bls[[2]]
  Om <- solve(crossprod(B) / d$n)[1:2, 1:2]
  Dp <- diag(nrow(Q)); Dp[1:2, 1:2] <- solve(Om)
  expect_equal(r$A0invls_[[2]], t(Q) %*% Dp %*% Q, tolerance = 1e-10)
  b <- drop(r$beta0rls_[[2]])
  expect_equal(drop(Q %*% b), c(0.7, -0.4, rep(0, length(b) - 2)), tolerance = 1e-12)
  # the mean continues the first increment with the O-U damping
  h <- diff(kn)
  for (cc in 3:length(b)) {
    expect_equal(b[cc] - b[cc - 1], (1 - h[cc - 1]) * (b[cc - 1] - b[cc - 2]), tolerance = 1e-10)
  }
  # the stacked prior is block diagonal in the order of Bw's column groups
  blk <- function(ls) { k <- sum(sapply(ls, nrow)); M <- matrix(0, k, k); o <- 0
    for (A in ls) { i <- o + seq_len(nrow(A)); M[i, i] <- A; o <- o + nrow(A) }; M }
  expect_equal(r$A0inv_, blk(r$A0invls_), tolerance = 0)
  expect_equal(r$A0_, blk(r$A0ls_), tolerance = 0)
  # zero means give a zero spline mean
  r0 <- zcall("makebasisdatOU", d$V0, W, K, c(0, 1, 0, 0, 0.25))
  expect_equal(drop(r0$beta0rls_[[2]]), rep(0, 8))
})

test_that("without columns of W the design is V0 alone, still in twelve elements", {
  d <- basis_data()
  r <- zcall("makebasisdatOU", d$V0, matrix(0, d$n, 0), integer(), c(1, 2))
  expect_length(r, 12)
  expect_identical(r$Bw, d$V0)
  expect_length(r$Bls, 1); expect_length(r$DBls, 0); expect_length(r$Kls, 0)
  expect_identical(r$kf, matrix(2L, 1, 1))
  # knot counts beyond the columns of W are not read, none of them
  expect_identical(zcall("makebasisdatOU", d$V0, matrix(0, d$n, 0), 5L, c(1, 2)), r)
  expect_identical(ou_design(d$V0, d$W[, 1:2], c(7L, 3L, 9L), c(1, 2, 0, 0, 1))$kf,
                   matrix(c(2L, 6L, 1L), ncol = 1))
})

test_that("bad designs stop with clear R errors", {
  d <- basis_data()
  tied <- cbind(d$W[, 1], c(rep(0, 60), runif(20)))
  cases <- list(
    list(W = tied, K = c(5L, 10L),
         msg = "column 2 of W has tied knots: its quantiles at probabilities 0 and 0.1 are both 0"),
    list(K = c(5L, 5L), msg = "K must give the number of knots of each of the 3 columns of W (got 2 entries)"),
    list(K = c(5L, NA, 5L), msg = "K must not be NA"),
    list(K = c(5L, 3L, 100000L),
         msg = "K asks for 100000 knots for column 3 of W, but a spline on 80 observations can have at most 81"),
    list(mu0 = c(1, 2, 3, 4, 5, 6), msg = "mu0 must have at least 7 entries"),
    list(W = d$W[-1, ], msg = "W and V0 must have the same number of rows (got 79 and 80)"),
    list(W = replace(d$W, 7, NA), msg = "W must not contain missing"),
    list(V0 = replace(d$V0, 7, NaN), msg = "V0 must not contain missing"),
    list(V0 = d$V0[, 0], msg = "V0 must have at least one column"),
    list(mu0 = c(0, NA, 1, 1, 2, 1, 1), msg = "mu0 must not contain missing, NaN or infinite values"),
    list(mu0 = c(0, 0, 1, 1, 2, 1, Inf), msg = "mu0 must not contain missing, NaN or infinite values"),
    list(V0 = cbind(1, rep(1, 80)), msg = "inv(): matrix is singular")
  )
  base <- list(V0 = d$V0, W = d$W, K = c(5L, 3L, 8L), mu0 = c(0, 0, 1, 1, 2, 1, 1))
  expect_knot_warning(expect_null(do.call(zcondition, c("makebasisdatOU", unname(base)))))
  for (cs in cases) {
    args <- modifyList(base, cs[names(cs) != "msg"])
    cond <- do.call(zcondition, c("makebasisdatOU", unname(args)))
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), cs$msg, fixed = TRUE)
  }
})

test_that("a spacing of 1 or more between inner knots warns once, at the largest of all blocks", {
  d <- basis_data()
  x <- d$W[, 2]  # uniform on (0, 1)
  knots <- function(z, K) quantile(z, c(0, seq(0.1, 0.9, length.out = K - 2), 1), names = FALSE)
  inner <- function(z, K) { h <- diff(knots(z, K)); max(h[-c(1, K - 1)]) }
  far <- c(x[-80], 30)
  cases <- list(
    # two blocks at 1 or more, the wider in the middle: one warning, at its spacing
    list(W = cbind(4 * x, 25 * x^2, 8 * x), K = c(8L, 6L, 7L), h = inner(25 * x^2, 6L)),
    list(W = cbind(9 * x), K = 9L, h = inner(9 * x, 9L)),
    # on a unit scale, or wide but entered linearly: none
    list(W = cbind(x, x^2), K = c(8L, 6L), h = 0),
    list(W = cbind(x, 50 * x), K = c(8L, 4L), h = 0),
    # the first and last intervals damp nothing, however long
    list(W = cbind(far, -far), K = c(7L, 7L), h = 0))
  for (cs in cases) {
    mu0 <- rep(0.5, 2 + 2 * length(cs$K))
    r <- with_warnings(zcall("makebasisdatOU", d$V0, cs$W, cs$K, mu0))
    expect_identical(r$warnings, if (cs$h >= 1) knot_msg(cs$h) else character(), info = cs$h)
  }
  # which they are here
  expect_gt(diff(knots(far, 7L))[6], 20)
  expect_gt(diff(knots(-far, 7L))[1], 20)
})
