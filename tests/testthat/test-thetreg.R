# The Student-t regression with a log-linear squared scale, checked against the
# same chain written out in R from R's own generator, and with very large
# degrees of freedom against the exact integral of the homoskedastic Gaussian
# model.

# The chain in the sampler's order of draws: per iteration one uniform per
# observation for the components, p normals for delta, k for beta and n
# chi-squares for the weights; n0 + m iterations, m kept; round(0.75 m) more
# with the delta ordinate, then as many with delta at its point (k normals and
# n chi-squares each) for the beta ordinate. A start that fits an observation
# exactly first draws beta given delta0 and unit weights.
thetref <- function(d, b0, B0, delta0, D0, nu, n0, m) {
  y <- d$y; X <- d$X; W <- d$W; n <- length(y); k <- ncol(X); p <- ncol(W)
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  D0inv <- solve(D0); D0id0 <- drop(D0inv %*% delta0)
  scale <- function(delta) exp(-0.5 * drop(W %*% delta))
  beta <- b0; delta <- delta0; sl <- rep(1, n)
  if (any(y == drop(X %*% beta))) beta <- ref_betablock(y, X, scale(delta), B0ib0, B0inv)$draw
  iter <- function(dstar = NULL) {
    e <- y - drop(X %*% beta)
    db <- ref_deltablock(log(e^2) + 2 * log(sl), W, delta, D0id0, D0inv, dstar)
    r <- scale(db$draw)
    beta <<- ref_betablock(y, X, sl * r, B0ib0, B0inv)$draw
    sl <<- ref_lamgen(y * r, X * r, beta, 1, nu)
    delta <<- db$draw
    db$lord
  }
  betam <- matrix(0, k, m); deltam <- matrix(0, p, m)
  for (t in seq_len(n0 + m)) {
    iter()
    if (t > n0) { betam[, t - n0] <- beta; deltam[, t - n0] <- delta }
  }
  bp <- rowMeans(betam); dp <- rowMeans(deltam)
  m75 <- floor(0.75 * m + 0.5)
  od <- ref_pdfavg(vapply(seq_len(m75), function(t) iter(dp), 0))
  s2p <- exp(drop(W %*% dp)); r <- 1 / sqrt(s2p)
  ob <- ref_pdfavg(vapply(seq_len(m75), function(t) {
    bb <- ref_betablock(y, X, sl * r, B0ib0, B0inv, bp)
    beta <<- bb$draw
    sl <<- ref_lamgen(y * r, X * r, beta, 1, nu)
    bb$lord
  }, 0))
  out <- list(betam = betam, deltam = deltam,
              loglik = sum(dt((y - drop(X %*% bp)) * r, nu, log = TRUE) + log(r)),
              priorbeta = ref_ldmvn1(bp, b0, B0inv), priordelta = ref_ldmvn1(dp, delta0, D0inv),
              postbeta = ob$val, postdelta = od$val)
  out$logmarg <- with(out, loglik + priordelta + priorbeta - (postdelta + postbeta))
  out$margnse <- ref_margnse(rbind(od$w, ob$w), 20)
  out
}

thetreg <- function(d, b0 = c(0, 0), B0 = diag(10, 2), delta0 = c(0, 0), D0 = diag(4, 2),
                    nu = 5, n0 = 0L, m = 28L)
  zcall("regthetnufixed_", d$y, d$X, d$W, b0, B0, delta0, D0, nu, as.integer(n0),
        as.integer(m))

test_that("the result is the nine-element list with its shapes", {
  d <- het_data(30, nu = 5)
  set.seed(2)
  expect_het_result(thetreg(d, m = 29), 29L)
})

test_that("the chain equals the same chain written in R, draw for draw", {
  d <- het_data(15, seed = 4, nu = 4)
  B0 <- matrix(c(4, 1, 1, 2), 2); delta0 <- c(-0.2, 0.1); D0 <- matrix(c(2, -0.3, -0.3, 1), 2)
  # the second case starts from a b0 that fits observation 2 exactly, and its
  # ordinate runs take round(22.5) = 23 iterations
  dz <- d; dz$y[2] <- 0
  cases <- list(list(d = d, b0 = c(0.5, 0), nu = 4, n0 = 0L, m = 28L),
                list(d = dz, b0 = c(0, 0), nu = 7.5, n0 = 3L, m = 30L))
  for (cs in cases) {
    expect_het_replay(function() thetreg(cs$d, cs$b0, B0, delta0, D0, cs$nu, cs$n0, cs$m),
                      function() thetref(cs$d, cs$b0, B0, delta0, D0, cs$nu, cs$n0, cs$m))
  }
})

test_that("with very large nu and W a column of ones logmarg agrees with the exact integral", {
  h <- het_homcase()
  set.seed(13)
  r <- zcall("regthetnufixed_", h$y, h$X, h$W, h$b0, h$B0, h$delta0, h$D0, 1e7, 0L, 10000L)
  # over 20 chains of this size the error averaged -0.002 (standard error
  # 0.003); the mixture's bias allowance is that of the Gaussian sampler
  expect_lt(abs(r$logmarg - h$exact), 4 * r$margnse + 0.01)
})

test_that("posterior means recover beta and delta of simulated heteroskedastic data", {
  truth <- list(beta = c(1, -0.5), delta = c(-0.3, 0.8))
  d <- het_data(2000, truth$beta, truth$delta, seed = 21, nu = 5)
  set.seed(3)
  expect_het_recovers(thetreg(d, nu = 5, n0 = 100L, m = 300L), truth)
})

test_that("nothing is printed", {
  out <- run_r(c("library(zuk)", "set.seed(1)",
                 "X <- cbind(1, rnorm(20)); W <- cbind(1, runif(20)); y <- rnorm(20)",
                 "r <- .Call('_zuk_regthetnufixed_', y, X, W, c(0, 0), diag(2), c(0, 0), diag(2),",
                 "           5, 2L, 28L, PACKAGE = 'zuk')", "cat(length(r), '\\n')"))
  expect_identical(out, "9 ")
})

test_that("bad arguments stop with their messages, and R carries on", {
  d <- het_data(20, nu = 5)
  base <- list(y = d$y, X = d$X, W = d$W, b0 = c(0, 0), B0 = diag(2), delta0 = c(0, 0),
               D0 = diag(2), nu = 5, n0 = 0L, m = 28L)
  cases <- c(bad_common(base, c("y", "X", "W", "b0", "B0", "delta0", "D0"),
                        pd = c(B0 = "prior covariance", D0 = "prior covariance")),
             lapply(list(0, -2, Inf, NaN, NA_real_), function(nu)
               list(nu = nu, msg = "nu must be positive and finite")), list(
    list(m = 27L, msg = paste("m must be at least 28: the ordinate runs of round(0.75 m)",
                               "iterations need 21 draws for the numerical standard error at",
                               "20 lags (got 27)")),
    list(W = d$W[-1, ], msg = "W must have one row per element of y (19 rows, 20 elements)")),
    het_size_cases(base))
  expect_bad_inputs("regthetnufixed_", base, cases)
})

test_that("the spread of logmarg over seeds agrees with the reported margnse", {
  d <- het_data(20, nu = 5)
  expect_nse_honest(function() {
    r <- thetreg(d, m = 300L)
    list(logmarg = r$logmarg, nse = r$margnse)
  })
})
