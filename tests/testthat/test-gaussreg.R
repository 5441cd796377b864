# The Gaussian linear regression sampler, checked against the same chain
# written out in R from R's own generator, and its log marginal likelihood
# against a numerical integral.

# A small design; the coefficients stay well inside (-10, 10) and away from 0,
# so the library prints each of them as "%9.4f".
gauss_data <- "set.seed(7); n <- 20; X <- cbind(1, seq(0, 1, length.out = n));
  y <- drop(X %*% c(2, 3)) + rnorm(n, sd = 0.3)"
eval(parse(text = gauss_data))
b0 <- c(0, 0); B0 <- diag(c(100, 100))

# The chain in the order of draws of the sampler: per iteration k normals for
# beta (precision form), then one gamma for s2; after the chain k more normals
# for the exact coefficient ordinate.
gauss_ref <- function(y, X, b0, B0, s2mean, s2sd, n0, m) {
  n <- length(y); k <- ncol(X)
  XtX <- crossprod(X); Xty <- drop(crossprod(X, y))
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  a <- s2mean^2 / s2sd^2 + 2; nu0 <- 2 * a; d0 <- 2 * (a - 1) * s2mean
  lnorm_prec <- function(x, mu, P) {
    z <- chol((P + t(P)) / 2) %*% (x - mu)
    sum(log(diag(chol((P + t(P)) / 2)))) - k / 2 * log(2 * pi) - sum(z^2) / 2
  }
  lig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
  beta_block <- function(s2) {
    P <- B0inv + XtX / s2
    bmean <- drop(solve(P, B0ib0 + Xty / s2))
    list(draw = bmean + drop(backsolve(chol((P + t(P)) / 2), rnorm(k))), bmean = bmean, P = P)
  }
  s2 <- s2mean
  betam <- matrix(0, k, m); s2m <- matrix(0, 1, m); nu1 <- numeric(m); d1 <- numeric(m)
  for (g in seq_len(n0 + m)) {
    beta <- beta_block(s2)$draw
    e <- y - drop(X %*% beta)
    s2 <- (sum(e^2) + d0) / 2 / rgamma(1, (n + nu0) / 2)
    if (g > n0) {
      j <- g - n0
      betam[, j] <- beta; s2m[1, j] <- s2; nu1[j] <- n + nu0; d1[j] <- sum(e^2) + d0
    }
  }
  betastar <- rowMeans(betam); s2star <- mean(s2m)
  lx <- lig(s2star, nu1 / 2, d1 / 2)
  w <- exp(lx - max(lx))
  fin <- beta_block(s2star)
  out <- list(betam = betam, s2m = s2m,
              loglik = sum(dnorm(y, drop(X %*% betastar), sqrt(s2star), log = TRUE)),
              priorbeta = lnorm_prec(betastar, b0, B0inv),
              priors2 = lig(s2star, nu0 / 2, d0 / 2),
              postbeta = lnorm_prec(betastar, fin$bmean, fin$P),
              posts2 = max(lx) + log(mean(w)))
  out$logmarg <- with(out, priors2 + priorbeta + loglik - (posts2 + postbeta))
  out$nse <- nse_ref(w, 20)
  out
}

# Delta-method standard error of log(mean(w)) with Bartlett weights, written
# out from its definition.
nse_ref <- function(w, L) {
  G <- length(w); cw <- w - mean(w)
  v <- sum(cw^2) / G
  for (j in seq_len(L)) v <- v + 2 * (1 - j / (L + 1)) * sum(cw[-(1:j)] * cw[1:(G - j)]) / G
  sqrt(v / G) / mean(w)
}

test_that("the result is the nine-element list with its shapes", {
  set.seed(3)
  r <- zcall("gaussreg_", y, X, b0, B0, 0.5, 0.5, 0, 4L, 25L)
  expect_identical(names(r), c("betam", "s2m", "loglik", "priorbeta", "priors2",
                               "postbeta", "posts2", "logmarg", "nse"))
  expect_identical(dim(r$betam), c(2L, 25L))
  expect_identical(dim(r$s2m), c(1L, 25L))
  for (nm in names(r)[-(1:2)]) {
    expect_true(is.double(r[[nm]]) && length(r[[nm]]) == 1 && is.finite(r[[nm]]), info = nm)
  }
  expect_identical(r$logmarg, with(r, priors2 + priorbeta + loglik - (posts2 + postbeta)))
})

test_that("the chain equals the same chain written in R, draw for draw", {
  for (cs in list(list(n0 = 3L, m = 25L), list(n0 = 0L, m = 21L))) {
    set.seed(11)
    r <- zcall("gaussreg_", y, X, b0, B0, 0.4, 0.3, 0, cs$n0, cs$m)
    after <- runif(1)
    set.seed(11)
    ref <- gauss_ref(y, X, b0, B0, 0.4, 0.3, cs$n0, cs$m)
    # the next uniform pins the k extra normals of the exact ordinate
    expect_identical(runif(1), after)
    expect_equal(r, ref, tolerance = 1e-10)
  }
})

test_that("logmarg agrees with an integral of the likelihood times the prior", {
  set.seed(5)
  n <- 30; Xs <- cbind(1, rnorm(n)); ys <- drop(Xs %*% c(1, -0.5)) + rnorm(n, sd = 0.8)
  bp <- c(0.5, 0); Bp <- diag(c(2, 1)); s2mean <- 1; s2sd <- 0.7
  exact <- gauss_logmarg_exact(ys, Xs, bp, Bp, s2mean, s2sd)
  set.seed(9)
  r <- zcall("gaussreg_", ys, Xs, bp, Bp, s2mean, s2sd, 0, 200L, 4000L)
  expect_lt(abs(r$logmarg - exact), 4 * r$nse + 1e-3)
})

test_that("posterior means recover the coefficients and variance of simulated data", {
  set.seed(21)
  n <- 400; Xs <- cbind(1, rnorm(n), runif(n)); truth <- c(1, -2, 0.5); s2 <- 0.5
  ys <- drop(Xs %*% truth) + rnorm(n, sd = sqrt(s2))
  r <- zcall("gaussreg_", ys, Xs, rep(0, 3), diag(100, 3), 1, 1, 0, 100L, 2000L)
  # the posterior sd is the sampling sd of the estimate around the truth
  expect_true(all(abs(rowMeans(r$betam) - truth) < 4 * apply(r$betam, 1, sd)))
  expect_lt(abs(mean(r$s2m) - s2), 4 * sd(r$s2m))
})

test_that("progress blocks follow every printevery-th iteration, burn-in included", {
  call <- "set.seed(11); invisible(.Call('_zuk_gaussreg_', y, X, c(0, 0), diag(c(100, 100)),
    0.4, 0.3, %s, 14L, 21L, PACKAGE = 'zuk'))"
  lines <- run_r(c("library(zuk)", gauss_data, sprintf(call, "10")))
  set.seed(11)
  # the printed state after iterations 10, 20, 30: rerun the reference chain
  # with n0 = 0 to see every iteration's draws
  ref <- gauss_ref(y, X, b0, B0, 0.4, 0.3, 0L, 35L)
  expected <- unlist(lapply(c(10, 20, 30), function(g) c(
    paste0("this is g", g), "this is beta",
    paste(sprintf("%9.4f", ref$betam[, g]), collapse = ""), "",
    "this is s2", sprintf("%g", ref$s2m[1, g]), "****************")))
  expect_identical(lines, expected)
  expect_identical(run_r(c("library(zuk)", gauss_data, sprintf(call, "0"))), character())
})

test_that("bad arguments stop with their messages, and R carries on", {
  base <- list(y = y, X = X, b0 = b0, B0 = B0, s2mean = 0.4, s2sd = 0.3,
               printevery = 0, n0 = 2L, m = 30L)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0")), list(
    # refused before the chain, not after n0 + m iterations
    list(s2mean = 0, msg = "s2mean must be positive and finite (got 0)"),
    list(s2sd = 0, msg = "s2sd must be positive and finite (got 0)"),
    list(s2mean = NA_real_, msg = "s2mean must be positive and finite (got NA)"),
    list(s2sd = -Inf, msg = "s2sd must be positive and finite (got -Inf)"),
    list(s2sd = Inf, msg = "s2sd must be positive and finite (got Inf)"),
    list(y = y[-1], msg = "X must be 19 x 2 (one row per element of y), not 20 x 2"),
    list(X = X[, 0], b0 = 0, B0 = diag(1), msg = "X must have at least one column")),
    bad_regsizes(base))
  expect_bad_inputs("gaussreg_", base, cases)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  expect_nse_honest(function()
    zcall("gaussreg_", y, X, b0, B0, 0.4, 0.3, 0, 50L, 400L))
})
