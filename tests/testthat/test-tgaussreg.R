ref_tgaussreg <- function(y, X, nub, b0, B0, s2mean, s2sd, n0, m) {
  k <- ncol(X)
  Xty <- crossprod(X, y)
  XtX <- crossprod(X)
  B0inv <- solve(B0)
  r <- diag(B0inv)
  pr <- ref_igprior(s2mean, s2sd)
  beta <- ref_betagen(Xty, XtX, s2mean, B0inv %*% b0, B0inv)$draw
  s2 <- ref_s2gen(y - X %*% beta, pr[["nu0"]], pr[["d0"]])$s2
  betam <- matrix(0, k, m)
  s2m <- matrix(0, 1, m)
  nu1 <- d1 <- numeric(m)
  for (g in seq_len(n0 + m)) {
    D <- diag(r * ref_taugen(beta, b0, r, nub), k)
    beta <- ref_betagen(Xty, XtX, s2, D %*% b0, D)$draw
    v <- ref_s2gen(y - X %*% beta, pr[["nu0"]], pr[["d0"]])
    s2 <- v$s2
    if (g > n0) {
      betam[, g - n0] <- beta
      s2m[1, g - n0] <- s2
      nu1[g - n0] <- v$nu1
      d1[g - n0] <- v$d1
    }
  }
  bstar <- rowMeans(betam)
  s2star <- mean(s2m)
  p2 <- ref_pdfavg(ref_ldig(s2star, nu1 / 2, d1 / 2))
  lb <- numeric(m)
  for (j in seq_len(m)) {
    D <- diag(r * ref_taugen(beta, b0, r, nub), k)
    v <- ref_betagen(Xty, XtX, s2star, D %*% b0, D, bstar)
    beta <- v$draw
    lb[j] <- v$lord
  }
  pb <- ref_pdfavg(lb)
  loglik <- sum(dnorm(y, X %*% bstar, sqrt(s2star), log = TRUE))
  priorbeta <- ref_ldtprior(bstar, b0, 1 / r, nub)
  priors2 <- ref_ldig(s2star, pr[["nu0"]] / 2, pr[["d0"]] / 2)
  list(betam = betam, s2m = s2m, loglik = loglik, priorbeta = priorbeta,
       priors2 = priors2, postbeta = pb$val, posts2 = p2$val,
       logmarg = priors2 + priorbeta + loglik - p2$val - pb$val,
       nse = ref_margnse(rbind(p2$w, pb$w), 20))
}

# Marginal likelihood by quadrature: s2 integrated out in closed form, beta on
# a grid, under the t priors with squared scales 1/[inv(B0)]_jj.
quad_tgaussreg <- function(y, X, nub, b0, B0, s2mean, s2sd, grid) {
  n <- length(y)
  s2 <- 1 / diag(solve(B0))
  pr <- ref_igprior(s2mean, s2sd)
  a <- pr[["nu0"]] / 2
  b <- pr[["d0"]] / 2
  B <- as.matrix(expand.grid(grid))
  ssr <- colSums((y - X %*% t(B))^2)
  lp <- rowSums(sapply(seq_along(b0), function(j)
    dt((B[, j] - b0[j]) / sqrt(s2[j]), nub[j], log = TRUE) - log(sqrt(s2[j]))))
  lf <- lp + a * log(b) - lgamma(a) + lgamma(a + n / 2) - n / 2 * log(2 * pi) -
    (a + n / 2) * log(b + ssr / 2)
  ref_gridlint(lf, prod(vapply(grid, function(g) g[2] - g[1], 0)))
}

set.seed(11)
tg_X2 <- cbind(1, rnorm(25))
tg_y2 <- drop(tg_X2 %*% c(1, -0.5) + rnorm(25, sd = 0.7))
tg_B0nd <- matrix(c(1, 0.6, 0.6, 0.8), 2)

test_that("tgaussreg_ returns the named draws and ordinates, with logmarg their sum", {
  out <- zcall("tgaussreg_", tg_y2, tg_X2, c(5, 3), c(0, 0), diag(2), 1, 0.5, 0, 5L, 30L)
  expect_named(out, c("betam", "s2m", "loglik", "priorbeta", "priors2", "postbeta",
                      "posts2", "logmarg", "nse"))
  expect_equal(dim(out$betam), c(2L, 30L))
  expect_equal(dim(out$s2m), c(1L, 30L))
  for (nm in names(out)[-(1:2)]) expect_length(out[[nm]], 1)
  expect_identical(out$logmarg,
                   ((out$priors2 + out$priorbeta) + out$loglik) - (out$posts2 + out$postbeta))
})

test_that("a short tgaussreg_ chain equals the chain written in R", {
  cases <- list(
    list(X = tg_X2, y = tg_y2, nub = c(5, 3), b0 = c(0.5, 0), B0 = diag(c(2, 0.5)), n0 = 4L, m = 25L),
    list(X = tg_X2, y = tg_y2, nub = c(4, 8), b0 = c(0, 0), B0 = tg_B0nd, n0 = 0L, m = 22L),
    list(X = tg_X2[, 2, drop = FALSE], y = tg_y2, nub = 3, b0 = 0, B0 = matrix(2), n0 = 3L, m = 21L)
  )
  for (cs in cases) {
    set.seed(5)
    out <- zcall("tgaussreg_", cs$y, cs$X, cs$nub, cs$b0, cs$B0, 0.6, 0.4, 0, cs$n0, cs$m)
    set.seed(5)
    ref <- ref_tgaussreg(cs$y, cs$X, cs$nub, cs$b0, cs$B0, 0.6, 0.4, cs$n0, cs$m)
    expect_equal(out, ref, tolerance = 1e-10)
  }
})

test_that("the prior ordinate uses the squared scales the chain samples under", {
  set.seed(2)
  out <- zcall("tgaussreg_", tg_y2, tg_X2, c(4, 8), c(0, 0), tg_B0nd, 0.6, 0.4, 0, 0L, 21L)
  bstar <- rowMeans(out$betam)
  s2chain <- 1 / diag(solve(tg_B0nd))
  expect_equal(out$priorbeta, ref_ldtprior(bstar, c(0, 0), s2chain, c(4, 8)), tolerance = 1e-12)
  # the diagonal of B0 itself would describe a wider prior, which no draw uses
  expect_gt(abs(out$priorbeta - ref_ldtprior(bstar, c(0, 0), diag(tg_B0nd), c(4, 8))), 0.1)
})

test_that("tgaussreg_ logmarg agrees with quadrature, diagonal k = 1 and non-diagonal k = 2", {
  cases <- list(
    list(X = tg_X2[, 2, drop = FALSE], nub = 3, b0 = 0.2, B0 = matrix(0.5)),
    list(X = tg_X2, nub = c(4, 3), b0 = c(0.5, 0), B0 = tg_B0nd)
  )
  for (cs in cases) {
    set.seed(3)
    out <- zcall("tgaussreg_", tg_y2, cs$X, cs$nub, cs$b0, cs$B0, 0.6, 0.4, 0, 200L, 4000L)
    grid <- ref_gridaround(out$betam, 10, if (ncol(cs$X) == 1) 401 else 121)
    lm <- quad_tgaussreg(tg_y2, cs$X, cs$nub, cs$b0, cs$B0, 0.6, 0.4, grid)
    expect_lt(abs(out$logmarg - lm), 4 * out$nse + 0.01)
  }
})

test_that("with very large nub tgaussreg_ approaches gaussreg_ on the same data", {
  skip_if_not(routine_live("gaussreg_"), "gaussreg_ is not built yet")
  B0 <- diag(c(2, 0.5))
  set.seed(4)
  tt <- zcall("tgaussreg_", tg_y2, tg_X2, c(1e7, 1e7), c(0.5, 0), B0, 0.6, 0.4, 0, 200L, 4000L)
  set.seed(4)
  gg <- zcall("gaussreg_", tg_y2, tg_X2, c(0.5, 0), B0, 0.6, 0.4, 0, 200L, 4000L)
  expect_chains_agree(tt, gg, c("betam", "s2m"))
})

test_that("tgaussreg_ prints its progress block to standard output", {
  lines <- run_r(c(
    "library(zuk)",
    "set.seed(1); X <- cbind(1, seq(-1, 1, length.out = 12)); y <- drop(X %*% c(1, 2)) + rnorm(12)",
    "out <- .Call('_zuk_tgaussreg_', y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 10, 5L, 30L, PACKAGE = 'zuk')",
    "cat('RESULT', sprintf('%g', out$s2m[1, 5]), out$betam[, 5], '\\n')"))
  expect_equal(grep("^this is g", lines, value = TRUE), c("this is g10", "this is g20", "this is g30"))
  i <- which(lines == "this is g10")
  expect_equal(lines[i + c(1, 3, 4, 6)], c("this is beta", "", "this is s2", "****************"))
  res <- strsplit(lines[length(lines)], " ")[[1]]
  expect_equal(lines[i + 5], res[2])
  expect_equal(as.numeric(strsplit(trimws(lines[i + 2]), " +")[[1]]), as.numeric(res[3:4]),
               tolerance = 1e-3)
  quiet <- run_r(c(
    "library(zuk)",
    "X <- cbind(1, 1:12); y <- 1:12 + sin(1:12)",
    "for (pe in c(0, 100)) invisible(.Call('_zuk_tgaussreg_', y, X, c(5, 5), c(0, 0), diag(2), 1, 1, pe, 5L, 30L, PACKAGE = 'zuk'))"))
  expect_length(quiet, 0)
})

test_that("tgaussreg_ stops with a message for each bad input, and R carries on", {
  base <- list(y = tg_y2, X = tg_X2, nub = c(5, 5), b0 = c(0, 0), B0 = diag(2), s2mean = 1,
               s2sd = 1, printevery = 0, n0 = 0L, m = 30L)
  n <- length(tg_y2)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0")), list(
    list(y = tg_y2[-1], msg = sprintf("X must be %d x 2 (one row per element of y), not %d x 2", n - 1, n)),
    list(nub = 5, msg = "nub must have 2 elements (one per column of X), not 1"),
    list(nub = c(5, 5, 5), msg = "nub must have 2 elements (one per column of X), not 3"),
    list(nub = c(0, 5), msg = "nub must be positive and finite"),
    list(nub = c(NA, 5), msg = "nub must be positive and finite"),
    list(s2sd = NaN, msg = "s2sd must be positive and finite (got NaN)"),
    list(m = 0L, msg = retained21(0)),
    list(n0 = 300000L, m = 20L, msg = retained21(20)),
    list(b0 = c(0, 0, 0), msg = "b0 must have 2 elements (one per column of X), not 3"),
    list(B0 = diag(3), msg = "B0 must be 2 x 2 (one row and column per column of X), not 3 x 3")))
  expect_bad_inputs("tgaussreg_", base, cases)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  expect_nse_honest(function()
    zcall("tgaussreg_", tg_y2, tg_X2, c(5, 3), c(0, 0), diag(2), 1, 0.5, 0, 50L, 400L))
})
