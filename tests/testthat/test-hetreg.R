# The Gaussian regression with a log-linear error variance, checked against the
# same chain written out in R from R's own generator, and its log marginal
# likelihood against a one-dimensional integral of the homoskedastic model.

# The chain in the sampler's order of draws: per iteration one uniform per
# observation for the components, p normals for delta, k for beta; n0 + 1000
# iterations whose last 1000 give the point, m more that are kept, then k
# normals for the exact beta ordinate. A start that fits an observation
# exactly first draws beta given delta0.
hetref <- function(d, b0, B0, delta0, D0, n0, m) {
  y <- d$y; X <- d$X; W <- d$W; k <- ncol(X); p <- ncol(W)
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  D0inv <- solve(D0); D0id0 <- drop(D0inv %*% delta0)
  scale <- function(delta) exp(-0.5 * drop(W %*% delta))
  beta <- b0; delta <- delta0
  if (any(y == drop(X %*% beta))) beta <- ref_betablock(y, X, scale(delta), B0ib0, B0inv)$draw
  iter <- function(dstar = NULL) {
    e <- y - drop(X %*% beta)
    db <- ref_deltablock(log(e^2), W, delta, D0id0, D0inv, dstar)
    delta <<- db$draw
    beta <<- ref_betablock(y, X, scale(delta), B0ib0, B0inv)$draw
    db$lord
  }
  bd <- matrix(0, k, 1000); dd <- matrix(0, p, 1000)
  for (g in seq_len(n0 + 1000)) {
    iter()
    if (g > n0) { bd[, g - n0] <- beta; dd[, g - n0] <- delta }
  }
  bp <- rowMeans(bd); dp <- rowMeans(dd)
  betam <- matrix(0, k, m); deltam <- matrix(0, p, m); lrow <- numeric(m)
  for (g in seq_len(m)) {
    lrow[g] <- iter(dp)
    betam[, g] <- beta; deltam[, g] <- delta
  }
  od <- ref_pdfavg(lrow)
  s2v <- exp(drop(W %*% dp))
  ob <- ref_betablock(y, X, 1 / sqrt(s2v), B0ib0, B0inv, bp)
  out <- list(betam = betam, deltam = deltam,
              loglik = sum(dnorm(y, drop(X %*% bp), sqrt(s2v), log = TRUE)),
              priorbeta = ref_ldmvn1(bp, b0, B0inv), priordelta = ref_ldmvn1(dp, delta0, D0inv),
              postbeta = ob$lord, postdelta = od$val)
  out$logmarg <- with(out, loglik + priordelta + priorbeta - (postdelta + postbeta))
  out$margnse <- ref_margnse(od$w, 20)
  out
}

hetreg <- function(d, b0 = c(0, 0), B0 = diag(10, 2), delta0 = c(0, 0), D0 = diag(4, 2),
                   n0 = 0L, m = 21L)
  zcall("regghetnufixed_", d$y, d$X, d$W, b0, B0, delta0, D0, as.integer(n0), as.integer(m))

test_that("the result is the nine-element list with its shapes", {
  d <- het_data(30)
  set.seed(2)
  expect_het_result(hetreg(d, m = 23), 23L)
})

test_that("the chain equals the same chain written in R, draw for draw", {
  d <- het_data(15, seed = 4)
  b0 <- c(0.5, 0); B0 <- matrix(c(4, 1, 1, 2), 2)
  delta0 <- c(-0.2, 0.1); D0 <- matrix(c(2, -0.3, -0.3, 1), 2)
  # the second case starts from a b0 that fits observation 2 exactly
  dz <- d; dz$y[2] <- 0
  cases <- list(list(d = d, b0 = b0, n0 = 0L, m = 21L),
                list(d = dz, b0 = c(0, 0), n0 = 3L, m = 25L))
  # the uniform after the call pins the k normals of the exact beta ordinate
  for (cs in cases) {
    expect_het_replay(function() hetreg(cs$d, cs$b0, B0, delta0, D0, cs$n0, cs$m),
                      function() hetref(cs$d, cs$b0, B0, delta0, D0, cs$n0, cs$m))
  }
})

test_that("with W a column of ones logmarg agrees with the exact integral", {
  h <- het_homcase()
  set.seed(13)
  r <- zcall("regghetnufixed_", h$y, h$X, h$W, h$b0, h$B0, h$delta0, h$D0, 0L, 10000L)
  # The delta ordinate averages full conditionals of the mixture model, not of
  # the exact one: over 20 chains of this size the error of logmarg averaged
  # 0.0065 (standard error 0.0027), for which 0.01 is allowed.
  expect_lt(abs(r$logmarg - h$exact), 4 * r$margnse + 0.01)
})

test_that("posterior means recover beta and delta of simulated heteroskedastic data", {
  truth <- list(beta = c(1, -0.5), delta = c(-0.3, 0.8))
  d <- het_data(2000, truth$beta, truth$delta, seed = 21)
  set.seed(3)
  expect_het_recovers(hetreg(d, m = 300L), truth)
})

test_that("a call prints its five stage lines and nothing else", {
  out <- run_r(c("library(zuk)", "set.seed(1)",
                 "X <- cbind(1, rnorm(20)); W <- cbind(1, runif(20)); y <- rnorm(20)",
                 "r <- .Call('_zuk_regghetnufixed_', y, X, W, c(0, 0), diag(2), c(0, 0), diag(2),",
                 "           2L, 21L, PACKAGE = 'zuk')"))
  expect_identical(out, c("starting initial run ...", "starting main run ...",
                          "finished main run ...", "finishing computations ...", "done"))
})

test_that("bad arguments stop with their messages, and R carries on", {
  d <- het_data(20)
  Xz <- d$X; Xz[7, ] <- 0
  base <- list(y = d$y, X = d$X, W = d$W, b0 = c(0, 0), B0 = diag(2), delta0 = c(0, 0),
               D0 = diag(2), n0 = 0L, m = 21L)
  cases <- c(bad_common(base, c("y", "X", "W", "b0", "B0", "delta0", "D0"),
                        pd = c(B0 = "prior covariance", D0 = "prior covariance")), list(
    list(m = 20L, msg = paste("m must be at least 21: the numerical standard error takes",
                               "autocovariances at 20 lags (got 20)")),
    list(m = 0L, msg = paste("m must be at least 21: the numerical standard error takes",
                              "autocovariances at 20 lags (got 0)")),
    list(X = d$X[-1, ], msg = "X must have one row per element of y (19 rows, 20 elements)"),
    list(W = rbind(d$W, 1), msg = "W must have one row per element of y (21 rows, 20 elements)"),
    list(y = replace(d$y, 4, 1e200),
         msg = "the log squared residual of observation 4 is not finite at iteration 1 (Inf)"),
    list(y = replace(d$y, 7, 0), X = Xz,
         msg = paste("observation 7 has y = 0 and a row of zeros in X: its residual is zero",
                     "for every beta, so its log squared residual is -Inf and the",
                     "log-variance model cannot use it"))), het_size_cases(base))
  expect_bad_inputs("regghetnufixed_", base, cases)
})

test_that("the spread of logmarg over seeds agrees with the reported margnse", {
  d <- het_data(20)
  expect_nse_honest(function() {
    r <- hetreg(d, m = 300L)
    list(logmarg = r$logmarg, nse = r$margnse)
  })
})
