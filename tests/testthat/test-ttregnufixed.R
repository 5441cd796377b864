ref_ttregnufixed <- function(y, X, nub, b0, B0, s2mean, s2sd, nu, priorstart, n0, m) {
  n <- length(y)
  k <- ncol(X)
  r <- diag(solve(B0))
  pr <- ref_igprior(s2mean, s2sd)
  if (priorstart) {
    beta <- b0
    tau2 <- s2mean
  } else {
    beta <- qr.solve(X, y)
    tau2 <- sum((y - X %*% beta)^2) / (n - k)
  }
  betam <- matrix(0, k, m)
  tau2m <- s2m <- matrix(0, 1, m)
  nu1 <- d1 <- numeric(m)
  for (g in seq_len(n0 + m)) {
    sl <- ref_lamgen(y, X, beta, tau2, nu)
    D <- diag(r * ref_taugen(beta, b0, r, nub), k)
    beta <- ref_betagen(crossprod(X * sl, y * sl), crossprod(X * sl), tau2, D %*% b0, D)$draw
    v <- ref_s2gen(y * sl - (X * sl) %*% beta, pr[["nu0"]], pr[["d0"]])
    tau2 <- v$s2
    if (g > n0) {
      j <- g - n0
      betam[, j] <- beta
      tau2m[1, j] <- tau2
      s2m[1, j] <- tau2 * nu / (nu - 2)
      nu1[j] <- v$nu1
      d1[j] <- v$d1
    }
  }
  bstar <- rowMeans(betam)
  t2star <- mean(tau2m)
  p2 <- ref_pdfavg(ref_ldig(t2star, nu1 / 2, d1 / 2))
  lb <- numeric(m)
  for (j in seq_len(m)) {
    sl <- ref_lamgen(y, X, beta, t2star, nu)
    D <- diag(r * ref_taugen(beta, b0, r, nub), k)
    v <- ref_betagen(crossprod(X * sl, y * sl), crossprod(X * sl), t2star, D %*% b0, D, bstar)
    beta <- v$draw
    lb[j] <- v$lord
  }
  pb <- ref_pdfavg(lb)
  loglik <- sum(dt((y - X %*% bstar) / sqrt(t2star), nu, log = TRUE) - log(sqrt(t2star)))
  priorbeta <- ref_ldtprior(bstar, b0, 1 / r, nub)
  priors2 <- ref_ldig(t2star, pr[["nu0"]] / 2, pr[["d0"]] / 2)
  list(betam = betam, tau2m = tau2m, s2m = s2m, loglik = loglik, nub = matrix(nub),
       priorbeta = priorbeta, priors2 = priors2, postbeta = pb$val, posts2 = p2$val,
       logmarg = priors2 + (loglik + priorbeta) - (p2$val + pb$val),
       nse = ref_margnse(rbind(p2$w, pb$w), 20))
}

# Marginal likelihood by quadrature over (beta, log tau2), under the t priors
# with squared scales 1/[inv(B0)]_jj.
quad_ttregnufixed <- function(y, X, nub, b0, B0, s2mean, s2sd, nu, grid) {
  s2 <- 1 / diag(solve(B0))
  pr <- ref_igprior(s2mean, s2sd)
  P <- as.matrix(expand.grid(grid))
  k <- ncol(X)
  B <- P[, seq_len(k), drop = FALSE]
  t2 <- exp(P[, k + 1])
  E <- (y - X %*% t(B)) / rep(sqrt(t2), each = length(y))
  ll <- colSums(dt(E, nu, log = TRUE)) - length(y) * log(sqrt(t2))
  lp <- rowSums(sapply(seq_len(k), function(j)
    dt((B[, j] - b0[j]) / sqrt(s2[j]), nub[j], log = TRUE) - log(sqrt(s2[j]))))
  lf <- ll + lp + ref_ldig(t2, pr[["nu0"]] / 2, pr[["d0"]] / 2) + log(t2)
  ref_gridlint(lf, prod(vapply(grid, function(g) g[2] - g[1], 0)))
}

set.seed(21)
tt_X <- cbind(1, rnorm(20))
tt_y <- drop(tt_X %*% c(0.5, 1) + 0.6 * rt(20, 5))
tt_B0nd <- matrix(c(1, 0.6, 0.6, 0.8), 2)

test_that("ttregnufixed_ returns the named draws and ordinates, nub echoed as k x 1", {
  out <- zcall("ttregnufixed_", tt_y, tt_X, c(5, 3), c(0, 0), diag(2), 1, 0.5, 5, TRUE, 0, 5L, 30L)
  expect_named(out, c("betam", "tau2m", "s2m", "loglik", "nub", "priorbeta", "priors2",
                      "postbeta", "posts2", "logmarg", "nse"))
  expect_equal(dim(out$betam), c(2L, 30L))
  expect_equal(dim(out$tau2m), c(1L, 30L))
  expect_equal(out$s2m, out$tau2m * 5 / 3)
  expect_identical(out$nub, matrix(c(5, 3)))
  for (nm in names(out)[-(1:5)]) expect_length(out[[nm]], 1)
  expect_identical(out$logmarg,
                   out$priors2 + (out$loglik + out$priorbeta) - (out$posts2 + out$postbeta))
})

test_that("a short ttregnufixed_ chain equals the chain written in R", {
  cases <- list(
    list(X = tt_X, nub = c(5, 3), b0 = c(0.5, 0), B0 = diag(c(2, 0.5)), nu = 5, ps = TRUE, n0 = 4L, m = 25L),
    list(X = tt_X, nub = c(4, 8), b0 = c(0, 0), B0 = tt_B0nd, nu = 3, ps = FALSE, n0 = 0L, m = 22L),
    list(X = tt_X[, 2, drop = FALSE], nub = 3, b0 = 0, B0 = matrix(2), nu = 8, ps = FALSE, n0 = 3L, m = 21L)
  )
  for (cs in cases) {
    set.seed(6)
    out <- zcall("ttregnufixed_", tt_y, cs$X, cs$nub, cs$b0, cs$B0, 0.5, 0.3, cs$nu, cs$ps, 0,
                 cs$n0, cs$m)
    set.seed(6)
    ref <- ref_ttregnufixed(tt_y, cs$X, cs$nub, cs$b0, cs$B0, 0.5, 0.3, cs$nu, cs$ps, cs$n0, cs$m)
    expect_equal(out, ref, tolerance = 1e-10)
  }
})

test_that("ttregnufixed_ logmarg agrees with quadrature, diagonal k = 1 and non-diagonal k = 2", {
  cases <- list(
    list(X = tt_X[, 2, drop = FALSE], nub = 3, b0 = 0.2, B0 = matrix(0.5), len = 151),
    list(X = tt_X, nub = c(4, 3), b0 = c(0.5, 0), B0 = tt_B0nd, len = 41)
  )
  for (cs in cases) {
    set.seed(7)
    out <- zcall("ttregnufixed_", tt_y, cs$X, cs$nub, cs$b0, cs$B0, 0.5, 0.3, 5, TRUE, 0, 200L, 4000L)
    grid <- ref_gridaround(rbind(out$betam, log(out$tau2m)), 10, cs$len)
    lm <- quad_ttregnufixed(tt_y, cs$X, cs$nub, cs$b0, cs$B0, 0.5, 0.3, 5, grid)
    expect_lt(abs(out$logmarg - lm), 4 * out$nse + 0.01)
  }
})

test_that("with very large nub ttregnufixed_ approaches tregnufixed_ on the same data", {
  skip_if_not(routine_live("tregnufixed_"), "tregnufixed_ is not built yet")
  B0 <- diag(c(2, 0.5))
  set.seed(8)
  tt <- zcall("ttregnufixed_", tt_y, tt_X, c(1e7, 1e7), c(0.5, 0), B0, 0.5, 0.3, 5, TRUE, 0, 200L, 4000L)
  set.seed(8)
  tn <- zcall("tregnufixed_", tt_y, tt_X, c(0.5, 0), B0, 0.5, 0.3, 5, TRUE, 0, 200L, 4000L)
  expect_chains_agree(tt, tn, c("betam", "tau2m"))
})

test_that("ttregnufixed_ prints its progress block with the scale tau2", {
  lines <- run_r(c(
    "library(zuk)",
    "set.seed(1); X <- cbind(1, seq(-1, 1, length.out = 12)); y <- drop(X %*% c(1, 2)) + rt(12, 4)",
    "out <- .Call('_zuk_ttregnufixed_', y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 4, TRUE, 2.5, 0L, 22L, PACKAGE = 'zuk')",
    "cat('RESULT', sprintf('%g', out$tau2m[1, 5]), '\\n')"))
  expect_equal(grep("^this is g", lines, value = TRUE), paste0("this is g", c(5, 10, 15, 20)))
  i <- which(lines == "this is g5")
  expect_equal(lines[i + c(1, 3, 4, 6)], c("this is beta", "", "this is tau2", "****************"))
  expect_equal(lines[i + 5], strsplit(lines[length(lines)], " ")[[1]][2])
})

test_that("ttregnufixed_ stops with a message for each bad input, and R carries on", {
  base <- list(y = tt_y, X = tt_X, nub = c(5, 5), b0 = c(0, 0), B0 = diag(2), s2mean = 1,
               s2sd = 1, nu = 5, priorstart = TRUE, printevery = 0, n0 = 0L, m = 30L)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0")), list(
    list(nub = c(5, -1), msg = "nub must be positive and finite"),
    list(y = tt_y[1:2], X = tt_X[1:2, ], priorstart = FALSE, msg = paste(
      "a least-squares start needs more observations than regressors (n = 2, k = 2);",
      "use priorstart = TRUE")),
    list(nub = 5, msg = "nub must have 2 elements (one per column of X), not 1"),
    list(nub = c(5, NaN), msg = "nub must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"),
    list(s2mean = NA_real_, msg = "s2mean must be positive and finite (got NA)")),
    bad_regsizes(base))
  expect_bad_inputs("ttregnufixed_", base, cases)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  expect_nse_honest(function()
    zcall("ttregnufixed_", tt_y, tt_X, c(5, 3), c(0, 0), diag(2), 1, 0.5, 5, TRUE, 0, 50L, 400L))
})
