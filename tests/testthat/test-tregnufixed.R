# Student-t regression with fixed degrees of freedom.

tdata <- function(n, k, nu = 5, seed = 11) {
  set.seed(seed)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  beta <- seq(1, by = -0.6, length.out = k)
  list(y = drop(X %*% beta + 0.8 * rt(n, nu)), X = X)
}

# The sampler's chain written in R: weights, coefficients and scale drawn in
# its order, then the reduced run at tau2* and the ordinates.
tregref <- function(y, X, b0, B0, s2mean, s2sd, nu, priorstart, n0, m) {
  n <- length(y); k <- ncol(X)
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  pr <- ref_igprior(s2mean, s2sd); nu0 <- pr[["nu0"]]; d0 <- pr[["d0"]]
  if (priorstart) {
    beta <- b0; tau2 <- s2mean
  } else {
    beta <- qr.solve(X, y); tau2 <- sum((y - X %*% beta)^2) / (n - k)
  }
  # weights given (beta, tau2), then the coefficients on the reweighted rows
  coef <- function(beta, tau2, bstar = NULL) {
    sl <- ref_lamgen(y, X, beta, tau2, nu)
    ys <- y * sl; Xs <- X * sl
    c(ref_betagen(drop(crossprod(Xs, ys)), crossprod(Xs), tau2, B0ib0, B0inv, bstar),
      list(ys = ys, Xs = Xs))
  }
  betam <- matrix(0, k, m); tau2m <- matrix(0, 1, m); nu1 <- d1 <- numeric(m)
  for (g in seq_len(n0 + m)) {
    cb <- coef(beta, tau2)
    beta <- cb$draw
    s <- ref_s2gen(cb$ys - drop(cb$Xs %*% beta), nu0, d0)
    tau2 <- s$s2
    if (g > n0) {
      betam[, g - n0] <- beta; tau2m[g - n0] <- tau2
      nu1[g - n0] <- s$nu1; d1[g - n0] <- s$d1
    }
  }
  bs <- rowMeans(betam); ts <- mean(tau2m)
  o2 <- ref_pdfavg(ref_ldig(ts, nu1 / 2, d1 / 2))
  lb <- numeric(m)
  for (j in seq_len(m)) {
    cb <- coef(beta, ts, bs)
    beta <- cb$draw
    lb[j] <- cb$lord
  }
  ob <- ref_pdfavg(lb)
  loglik <- sum(dt(drop(y - X %*% bs) / sqrt(ts), nu, log = TRUE) - log(sqrt(ts)))
  priorbeta <- ref_ldmvn1(bs, b0, B0inv)
  priors2 <- ref_ldig(ts, nu0 / 2, d0 / 2)
  list(betam = betam, tau2m = tau2m, s2m = tau2m * nu / (nu - 2), loglik = loglik,
       priorbeta = priorbeta, priors2 = priors2, postbeta = ob$val, posts2 = o2$val,
       logmarg = priors2 + (loglik + priorbeta) - (o2$val + ob$val),
       nse = ref_margnse(rbind(o2$w, ob$w), 20))
}

treg <- function(d, b0, B0, nu = 5, priorstart = TRUE, n0 = 5, m = 25, s2mean = 1, s2sd = 1,
                 printevery = 0)
  zcall("tregnufixed_", d$y, d$X, b0, B0, s2mean, s2sd, nu, priorstart, printevery,
        as.integer(n0), as.integer(m))

test_that("the result holds its ten elements with their shapes and a consistent logmarg", {
  d <- tdata(40, 3)
  nu <- 4.5
  res <- treg(d, rep(0, 3), diag(10, 3), nu = nu, m = 30)
  expect_identical(names(res), c("betam", "tau2m", "s2m", "loglik", "priorbeta", "priors2",
                                 "postbeta", "posts2", "logmarg", "nse"))
  expect_identical(dim(res$betam), c(3L, 30L))
  expect_identical(dim(res$tau2m), c(1L, 30L))
  expect_identical(dim(res$s2m), c(1L, 30L))
  for (nm in names(res)[4:10]) expect_length(res[[nm]], 1)
  expect_identical(res$logmarg,
                   res$priors2 + (res$loglik + res$priorbeta) - (res$posts2 + res$postbeta))
  expect_equal(res$s2m, nu * res$tau2m / (nu - 2), tolerance = 1e-14)
  expect_true(all(is.finite(unlist(res))) && res$nse > 0)
})

test_that("a short chain equals the chain written in R, from either start", {
  d <- tdata(30, 2)
  b0 <- c(0.5, -0.2); B0 <- matrix(c(4, 0.5, 0.5, 2), 2)
  for (cs in list(list(TRUE, 0L, 3), list(FALSE, 4L, 7))) {
    set.seed(5)
    res <- treg(d, b0, B0, nu = cs[[3]], priorstart = cs[[1]], n0 = cs[[2]], m = 25,
                s2mean = 0.7, s2sd = 0.5)
    set.seed(5)
    ref <- tregref(d$y, d$X, b0, B0, 0.7, 0.5, cs[[3]], cs[[1]], cs[[2]], 25)
    expect_equal(res, ref, tolerance = 1e-10, info = paste("priorstart", cs[[1]]))
  }
})

test_that("logmarg agrees with a numerical integral over the coefficient and the scale", {
  set.seed(3)
  n <- 20; nu <- 5; x <- rnorm(n)
  y <- 0.8 * x + 0.7 * rt(n, nu)
  b0 <- 0; B0 <- 2; s2mean <- 0.5; s2sd <- 0.5
  set.seed(4)
  res <- zcall("tregnufixed_", y, matrix(x), b0, matrix(B0), s2mean, s2sd, nu, TRUE, 0, 200L, 4000L)
  a <- s2mean^2 / s2sd^2 + 2
  bg <- mean(res$betam) + sd(res$betam) * seq(-10, 10, length.out = 401)
  lt <- log(res$tau2m)
  lg <- mean(lt) + sd(lt) * seq(-10, 10, length.out = 401)
  R <- y - outer(x, bg)
  lf <- sapply(lg, function(l) {
    t2 <- exp(l)
    colSums(dt(R / sqrt(t2), nu, log = TRUE)) - n / 2 * l + dnorm(bg, b0, sqrt(B0), log = TRUE) +
      a * log((a - 1) * s2mean) - lgamma(a) - (a + 1) * l - (a - 1) * s2mean / t2 + l
  })
  exact <- ref_gridlint(lf, diff(bg[1:2]) * diff(lg[1:2]))
  expect_lt(abs(res$logmarg - exact), 4 * res$nse + 0.01)
})

test_that("with very large degrees of freedom the chain approaches the Gaussian sampler", {
  d <- tdata(50, 2, nu = 1e6)
  args <- list(d$y, d$X, c(0, 0), diag(5, 2), 0.8, 0.6)
  set.seed(8)
  tr <- do.call(zcall, c("tregnufixed_", args, 1e6, TRUE, 0, 100L, 3000L))
  set.seed(9)
  gr <- do.call(zcall, c("gaussreg_", args, 0, 100L, 3000L))
  se <- sqrt(ref_mcse(rbind(tr$betam, tr$s2m))^2 + ref_mcse(rbind(gr$betam, gr$s2m))^2)
  expect_true(all(abs(rowMeans(rbind(tr$betam, tr$s2m)) - rowMeans(rbind(gr$betam, gr$s2m))) <
                    4 * se))
  expect_lt(abs(tr$logmarg - gr$logmarg), 4 * sqrt(tr$nse^2 + gr$nse^2) + 0.01)
})

test_that("bad input stops with its message instead of running a chain of NaN", {
  d <- tdata(30, 3)
  base <- list(y = d$y, X = d$X, b0 = rep(0, 3), B0 = diag(3), s2mean = 1, s2sd = 1, nu = 5,
               priorstart = TRUE, printevery = 0, n0 = 5L, m = 25L)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0")), list(
    list(y = d$y[1:2], X = d$X[1:2, ], priorstart = FALSE, msg = paste(
      "a least-squares start needs more observations than regressors (n = 2, k = 3);",
      "use priorstart = TRUE")),
    list(y = d$y[1:3], X = d$X[1:3, ], priorstart = FALSE, msg = paste(
      "a least-squares start needs more observations than regressors (n = 3, k = 3);",
      "use priorstart = TRUE")),
    list(s2mean = -1, msg = "s2mean must be positive and finite (got -1)"),
    list(nu = NA_real_, msg = "nu must be positive and finite")),
    bad_regsizes(base))
  expect_bad_inputs("tregnufixed_", base, cases)
})

test_that("progress blocks follow the iteration count, burn-in included", {
  out <- run_r(c(
    "library(zuk)", "set.seed(1)",
    "X <- cbind(1, rnorm(30)); y <- drop(X %*% c(1, 2)) + rnorm(30)",
    "r <- .Call('_zuk_tregnufixed_', y, X, c(0, 0), diag(2), 1, 1, 5, TRUE, 10, 5L, 30L, PACKAGE = 'zuk')",
    "cat('BETA', r$betam[, 5], 'TAU2', r$tau2m[5], '\\n')",
    "cat('---\\n')",
    "r <- .Call('_zuk_tregnufixed_', y, X, c(0, 0), diag(2), 1, 1, 5, TRUE, 2.5, 0L, 25L, PACKAGE = 'zuk')",
    "r <- .Call('_zuk_tregnufixed_', y, X, c(0, 0), diag(2), 1, 1, 5, TRUE, 0, 0L, 25L, PACKAGE = 'zuk')"
  ))
  sep <- which(out == "---")
  first <- out[seq_len(sep - 2)]
  expect_identical(grep("^this is g", first, value = TRUE), c("this is g10", "this is g20", "this is g30"))
  expect_identical(first[c(2, 4, 5, 7)], c("this is beta", "", "this is tau2", "****************"))
  expect_length(first, 21)
  ref <- scan(text = sub("BETA", "", sub("TAU2", "", out[sep - 1])), quiet = TRUE)
  blk <- first[1:7]
  expect_equal(scan(text = blk[3], quiet = TRUE), ref[1:2], tolerance = 1e-3)
  expect_equal(as.numeric(blk[6]), ref[3], tolerance = 1e-5)
  expect_identical(grep("^this is g", out[-seq_len(sep)], value = TRUE),
                   paste0("this is g", c(5, 10, 15, 20, 25)))
})

test_that("with two coefficients logmarg agrees with a grid integral over them and the scale", {
  set.seed(13)
  n <- 25; nu <- 4; X <- cbind(1, rnorm(n))
  y <- drop(X %*% c(0.5, -0.7)) + 0.6 * rt(n, nu)
  b0 <- c(0, 0); B0 <- matrix(c(2, 0.3, 0.3, 1), 2); s2mean <- 0.5; s2sd <- 0.5
  set.seed(14)
  res <- zcall("tregnufixed_", y, X, b0, B0, s2mean, s2sd, nu, TRUE, 0, 200L, 4000L)
  a <- s2mean^2 / s2sd^2 + 2
  grid <- ref_gridaround(rbind(res$betam, log(res$tau2m)), width = 8, len = 61)
  B <- as.matrix(expand.grid(grid[1:2]))
  R <- y - X %*% t(B)
  lpb <- apply(B, 1, function(b) ref_ldmvn1(b, b0, solve(B0)))
  # the scale as log(tau2), with its Jacobian
  lf <- sapply(grid[[3]], function(l) {
    t2 <- exp(l)
    colSums(dt(R / sqrt(t2), nu, log = TRUE)) - n / 2 * l + lpb +
      a * log((a - 1) * s2mean) - lgamma(a) - (a + 1) * l - (a - 1) * s2mean / t2 + l
  })
  exact <- ref_gridlint(lf, prod(vapply(grid, function(g) g[2] - g[1], 0)))
  expect_lt(abs(res$logmarg - exact), 4 * res$nse + 0.01)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  d <- tdata(30, 2)
  expect_nse_honest(function()
    treg(d, c(0, 0), diag(4, 2), nu = 5, n0 = 50, m = 400))
})
