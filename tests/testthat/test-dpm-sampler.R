# The Dirichlet-process scale-mixture regression sampler: its list, the chain
# written out in R draw for draw, its log marginal likelihood against the exact
# one of the Gaussian limit, and its fit to Student-t data.

dpm_small <- "set.seed(3); n <- 10; X <- cbind(1, seq(-1, 1, length.out = n));
  y <- drop(X %*% c(0.5, 1)) + rt(n, 4) * 0.6"
eval(parse(text = dpm_small))
B0inv <- diag(c(0.5, 0.25))
dpm_names <- c("betam", "tau2m", "s2m", "B0inv_", "loglik", "priorbeta", "priortau2",
               "v0_", "d0_", "postbeta", "posttau2", "logmarg", "margnse")

test_that("the result is the 13-element list with its shapes", {
  set.seed(1)
  # asymmetric only by rounding: handed back bit for bit
  Bn <- matrix(c(0.5, 0.1, 0.1 + 1e-15, 0.25), 2)
  r <- zcall("dpmreg_", y, X, c(0, 0), Bn, 0.5, 0.4, 1, 1, 6, 2L, 30L)
  expect_identical(names(r), dpm_names)
  expect_identical(dim(r$betam), c(2L, 30L))
  expect_identical(dim(r$tau2m), c(1L, 30L))
  expect_identical(dim(r$s2m), c(1L, 30L))
  expect_identical(r$B0inv_, Bn)
  for (nm in dpm_names[-(1:4)]) {
    expect_true(is.double(r[[nm]]) && length(r[[nm]]) == 1 && is.finite(r[[nm]]), info = nm)
  }
  expect_equal(r$s2m, r$tau2m * 6 / 4, tolerance = 1e-15)
  a <- 0.5^2 / 0.4^2 + 2
  expect_equal(c(r$v0_, r$d0_), c(2 * a, 2 * (a - 1) * 0.5), tolerance = 1e-15)
})

test_that("the chain equals the same chain written in R, draw for draw", {
  for (cs in list(list(n0 = 3L, m = 25L, nu = 5), list(n0 = 0L, m = 22L, nu = 2.5))) {
    set.seed(17)
    r <- zcall("dpmreg_", y, X, c(0.2, 0), B0inv, 0.5, 0.4, 2, 1.5, cs$nu, cs$n0, cs$m)
    after <- runif(1)
    set.seed(17)
    ref <- dpm_chain_ref(y, X, c(0.2, 0), B0inv, 0.5, 0.4, 2, 1.5, cs$nu, cs$n0, cs$m)
    expect_identical(runif(1), after)
    expect_equal(r, ref, tolerance = 1e-10)
  }
})

test_that("a concentration draw that underflows stays positive and the chain runs on", {
  # Under the vague Gamma(0.01, rate 0.01) prior the chain soon holds one
  # cluster, and alpha's draw then has shape 0.01: with this seed it is 0 at
  # iteration 69, which used to stop the next sweep
  set.seed(50)
  r <- zcall("dpmreg_", y, X, c(0, 0), B0inv, 0.5, 0.4, 1, 10, 5, 50L, 30L)
  after <- runif(1)
  dpm_floors$n <- 0
  set.seed(50)
  ref <- dpm_chain_ref(y, X, c(0, 0), B0inv, 0.5, 0.4, 1, 10, 5, 50L, 30L)
  expect_gt(dpm_floors$n, 0)
  expect_identical(runif(1), after)
  expect_equal(r, ref, tolerance = 1e-10)
  expect_true(is.finite(r$logmarg) && is.finite(r$margnse))
})

test_that("with nu very large logmarg is the Gaussian regression's exact one", {
  # every scale is then about 1 and beta ~ N(b0, inv(B0inv)) independent of tau2
  set.seed(5)
  n <- 30; Xs <- cbind(1, rnorm(n)); ys <- drop(Xs %*% c(1, -0.5)) + rnorm(n, sd = 0.8)
  bp <- c(0.5, 0); Bp <- diag(c(0.5, 1))
  exact <- gauss_logmarg_exact(ys, Xs, bp, solve(Bp), 1, 0.7)
  set.seed(9)
  r <- zcall("dpmreg_", ys, Xs, bp, Bp, 1, 0.7, 1, 0.5, 1e6, 200L, 3000L)
  expect_lt(abs(r$logmarg - exact), 4 * r$margnse + 0.02)
})

test_that("on Student-t data the coefficients are recovered and logmarg beats the Gaussian fit", {
  set.seed(21)
  n <- 200; Xs <- cbind(1, rnorm(n)); truth <- c(1, -2)
  ys <- drop(Xs %*% truth) + rt(n, 3)
  fit <- function(nu) zcall("dpmreg_", ys, Xs, c(0, 0), diag(0.01, 2), 1, 1, 1, 1, nu, 200L, 1500L)
  set.seed(2); heavy <- fit(3)
  set.seed(2); gauss <- fit(1e6)
  expect_true(all(abs(rowMeans(heavy$betam) - truth) < 4 * apply(heavy$betam, 1, sd)))
  expect_gt(heavy$logmarg - gauss$logmarg,
            4 * sqrt(heavy$margnse^2 + gauss$margnse^2))
})

test_that("progress blocks come every 1000 iterations, burn-in included, and in the reduced run", {
  call <- "set.seed(4); r <- .Call('_zuk_dpmreg_', y, X, c(0, 0), diag(c(0.5, 0.25)),
    0.5, 0.4, 2, 1.5, 5, %dL, %dL, PACKAGE = 'zuk')"
  tail <- "cat('CHECK', sprintf('%g', c(r$tau2m[1, 1000 - n0], mean(r$tau2m))), sep = '\n')"
  lines <- run_r(c("library(zuk)", dpm_small, "n0 <- 400L", sprintf(call, 400L, 1000L), tail))
  num <- "^-?[0-9.e+-]+$"
  expect_length(lines, 26)
  expect_identical(lines[c(1, 2, 4, 6, 8)], c("this is g 1000", "this is tau2 ", "this is alpha ",
                                              "this is number of clusters ", "****************"))
  # the printed tau2 after iteration 1000 and tau2* are the returned draw and mean
  expect_identical(lines[24:26], c("CHECK", lines[3], lines[11]))
  expect_match(lines[c(5, 7)], num)
  expect_identical(lines[c(9, 10, 12, 14)], c("POSTERIOR MEAN", "tau2", "alpha", "****************"))
  expect_match(lines[c(11, 13)], num)
  expect_identical(lines[c(15, 16, 18, 20)], c("this is g in second reduced run 1000",
                                               "this is pdfalph ", "this is pdfb ",
                                               "****************"))
  expect_match(lines[c(17, 19)], num)
  expect_identical(lines[21:23], c("calculating log-likelihood ...", "done ",
                                   "calculating marginal likelihood and various summaries "))
  # a shorter chain prints only the stage lines
  short <- run_r(c("library(zuk)", dpm_small, sprintf(call, 100L, 899L)))
  expect_identical(short[c(1, 7:9)], c("POSTERIOR MEAN", "calculating log-likelihood ...", "done ",
                                       "calculating marginal likelihood and various summaries "))
  expect_length(short, 9)
})

test_that("bad arguments give R errors before the chain runs", {
  base <- list(y = y, X = X, b0 = c(0, 0), B0inv = B0inv, tau2mean = 0.5, tau2sd = 0.4,
               alphamean = 2, alphasd = 1.5, nu = 5, n0 = 2L, m = 30L)
  tvar <- function(nu) sprintf(paste("nu must be finite and greater than 2, where the error",
                                     "variance of Student-t errors exists (got %s)"), nu)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0inv"), c(B0inv = "prior precision")), list(
    list(nu = 2, msg = tvar(2)),
    list(nu = 1.5, msg = tvar(1.5)),
    list(nu = -1, msg = "nu must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"),
    list(tau2mean = 0, msg = "tau2mean must be positive and finite"),
    list(tau2sd = NA_real_, msg = "tau2sd must be positive and finite"),
    list(alphamean = -2, msg = "alphamean must be positive and finite"),
    list(alphasd = Inf, msg = "alphasd must be positive and finite"),
    # the reduced run is as long as the main one: both need 21 draws
    list(m = 0L, msg = retained21(0)),
    list(m = 20L, msg = retained21(20)),
    list(y = numeric(), X = matrix(0, 0, 2), msg = "y must not be empty"),
    list(X = X[-1, ], msg = "X must be 10 x 2 (one row per element of y), not 9 x 2"),
    list(X = X[, 0], msg = "X must have at least one column"),
    list(b0 = c(0, 0, 0), msg = "b0 must have 2 elements (one per column of X), not 3"),
    list(B0inv = diag(3),
         msg = "B0inv must be 2 x 2 (one row and column per column of X), not 3 x 3"),
    # finite moments whose prior parameters overflow or underflow: the chain
    # would stop on a non-finite draw, or report a logmarg of NaN
    list(tau2sd = 1e-300, msg = paste("tau2mean (0.5) and tau2sd (1e-300) give no inverse-gamma",
                                      "prior with finite positive parameters (shape Inf, scale Inf)")),
    list(alphasd = 1e300, msg = paste("alphamean (2) and alphasd (1e+300) give no gamma prior",
                                      "with finite positive parameters (shape 0, rate 0)")),
    # both squares underflow: shape 0/0 and rate 1e-200/0
    list(alphamean = 1e-200, alphasd = 1e-200,
         msg = paste("alphamean (1e-200) and alphasd (1e-200) give no gamma prior",
                     "with finite positive parameters (shape NaN, rate Inf)"))))
  expect_bad_inputs("dpmreg_", base, cases)
})
