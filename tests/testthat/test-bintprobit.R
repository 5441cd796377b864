ref_bintprobit <- function(y, X, b0, B0, nu, n0, m) {
  n <- length(y)
  k <- ncol(X)
  B0inv <- solve(B0)
  beta <- qr.solve(X, y)
  betam <- bmeanm <- matrix(0, k, m)
  Pm <- vector("list", m)
  for (g in seq_len(n0 + m)) {
    mu <- drop(X %*% beta)
    u <- runif(n)
    p <- pt(-mu, nu)
    z <- mu + qt(u * p * (1 - 2 * y) + (p + u) * y, nu)
    sl <- ref_lamgen(z, X, beta, 1, nu)
    v <- ref_betagen(crossprod(X * sl, z * sl), crossprod(X * sl), 1, B0inv %*% b0, B0inv)
    beta <- v$draw
    if (g > n0) {
      betam[, g - n0] <- beta
      bmeanm[, g - n0] <- v$bmean
      Pm[[g - n0]] <- v$P
    }
  }
  bstar <- rowMeans(betam)
  pb <- ref_pdfavg(vapply(seq_len(m), function(j) ref_ldmvn1(bstar, bmeanm[, j], Pm[[j]]), 0))
  F <- pt(drop(X %*% bstar), nu)
  loglik <- sum(log(y * F + (1 - y) * (1 - F)))
  priorbeta <- ref_ldmvn1(bstar, b0, B0inv)
  list(betam = betam, loglik = loglik, priorbeta = priorbeta, postbeta = pb$val,
       logmarg = priorbeta + loglik - pb$val, nse = ref_margnse(pb$w, 20))
}

quad_bintprobit <- function(y, X, b0, B0, nu, grid) {
  B <- as.matrix(expand.grid(grid))
  F <- pt(X %*% t(B), nu)
  ll <- colSums(log(y * F + (1 - y) * (1 - F)))
  P <- solve(B0)
  D <- t(B) - b0
  lp <- -ncol(X) / 2 * log(2 * pi) + 0.5 * determinant(P)$modulus - colSums(D * (P %*% D)) / 2
  ref_gridlint(ll + lp, prod(vapply(grid, function(g) g[2] - g[1], 0)))
}

set.seed(31)
bt_X <- cbind(1, rnorm(40))
bt_y <- as.numeric(drop(bt_X %*% c(0.3, 1)) + rt(40, 4) > 0)
bt_B0nd <- matrix(c(1, 0.4, 0.4, 2), 2)

test_that("bintprobitnufixed_ returns the named draws and ordinates, with logmarg their sum", {
  out <- zcall("bintprobitnufixed_", bt_y, bt_X, c(0, 0), diag(2), 4, 5L, 30L)
  expect_named(out, c("betam", "loglik", "priorbeta", "postbeta", "logmarg", "nse"))
  expect_equal(dim(out$betam), c(2L, 30L))
  for (nm in names(out)[-1]) expect_length(out[[nm]], 1)
  expect_identical(out$logmarg, (out$priorbeta + out$loglik) - out$postbeta)
})

test_that("a short bintprobitnufixed_ chain equals the chain written in R", {
  cases <- list(
    list(X = bt_X, b0 = c(0, 0.5), B0 = bt_B0nd, nu = 4, n0 = 5L, m = 25L),
    list(X = bt_X[, 2, drop = FALSE], b0 = 0, B0 = matrix(3), nu = 1, n0 = 0L, m = 21L)
  )
  for (cs in cases) {
    set.seed(9)
    out <- zcall("bintprobitnufixed_", bt_y, cs$X, cs$b0, cs$B0, cs$nu, cs$n0, cs$m)
    set.seed(9)
    ref <- ref_bintprobit(bt_y, cs$X, cs$b0, cs$B0, cs$nu, cs$n0, cs$m)
    expect_equal(out, ref, tolerance = 1e-10)
  }
})

test_that("bintprobitnufixed_ logmarg agrees with quadrature for k = 1 and k = 2", {
  cases <- list(
    list(X = bt_X[, 2, drop = FALSE], b0 = 0.5, B0 = matrix(2), len = 401),
    list(X = bt_X, b0 = c(0, 0.5), B0 = bt_B0nd, len = 121)
  )
  for (cs in cases) {
    set.seed(10)
    out <- zcall("bintprobitnufixed_", bt_y, cs$X, cs$b0, cs$B0, 4, 200L, 4000L)
    grid <- ref_gridaround(out$betam, 10, cs$len)
    lm <- quad_bintprobit(bt_y, cs$X, cs$b0, cs$B0, 4, grid)
    expect_lt(abs(out$logmarg - lm), 4 * out$nse + 0.01)
  }
})

test_that("with very large nu bintprobitnufixed_ approaches binprobit_", {
  skip_if_not(routine_live("binprobit_"), "binprobit_ is not built yet")
  set.seed(12)
  bt <- zcall("bintprobitnufixed_", bt_y, bt_X, c(0, 0.5), bt_B0nd, 1e7, 200L, 4000L)
  set.seed(12)
  bp <- zcall("binprobit_", bt_y, bt_X, c(0, 0.5), bt_B0nd, 0, 200L, 4000L)
  expect_chains_agree(bt, bp, "betam")
})

test_that("bintprobitnufixed_ prints nothing", {
  lines <- run_r(c(
    "library(zuk)",
    "set.seed(1); X <- cbind(1, rnorm(15)); y <- as.numeric(X[, 2] + rnorm(15) > 0)",
    "invisible(.Call('_zuk_bintprobitnufixed_', y, X, c(0, 0), diag(2), 4, 10L, 30L, PACKAGE = 'zuk'))"))
  expect_length(lines, 0)
})

test_that("bintprobitnufixed_ stops with a message for each bad input, and R carries on", {
  base <- list(y = bt_y, X = bt_X, b0 = c(0, 0), B0 = diag(2), nu = 4, n0 = 0L, m = 30L)
  cases <- c(bad_common(base, c("X", "b0", "B0")), list(
    list(y = replace(bt_y, 1, 2), msg = "y must hold only the outcomes 0 and 1"),
    list(y = factor(bt_y), msg = factormsg("y")),
    list(nu = -1, msg = "nu must be positive and finite"),
    list(nu = NaN, msg = "nu must be positive and finite"),
    list(nu = NA_real_, msg = "nu must be positive and finite")),
    bad_regsizes(base))
  expect_bad_inputs("bintprobitnufixed_", base, cases)
  # at nu = 1e-3 about half the t variates lie beyond the largest double: the
  # chain stops at the first infinite utility and says why, where the
  # coefficient solve once failed on NaN without a word on the cause
  set.seed(1)
  expect_error(zcall("bintprobitnufixed_", bt_y, bt_X, c(0, 0), diag(2), 1e-3, 0L, 30L),
               paste("^the latent utility of observation [0-9]+ is infinite at iteration [0-9]+:",
                     "the t link with nu = 0.001 has tails beyond the largest double; use a larger nu$"))
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  expect_nse_honest(function()
    zcall("bintprobitnufixed_", bt_y, bt_X, c(0, 0), diag(2), 4, 50L, 400L))
})
