# The nonparametric estimation driver on its Student-t path: the additive
# sampler with mixing weights checked against the same chain written out in
# R, its limit for large degrees of freedom, its robustness to outliers, the
# choice of path by the method string, the printed lines and the nu guard.

tnp_data <- "set.seed(23); n <- 42L; w1 <- runif(n); w2 <- rnorm(n);
  y <- 1 + sin(2 * pi * w1) + 0.5 * w2 + 0.3 * rt(n, 4);
  V0 <- matrix(1, n, 1); W <- unname(cbind(w1, w2)); K <- c(6L, 3L); mu0 <- c(1, 0, 0, 0.5);
  lm0 <- c(1, 2, 0.5); ls0 <- c(1, 1, 0.4); cc <- c(1, 2, 0.5)"
eval(parse(text = tnp_data))

tnp_call <- function(y, V0, W, K, mu0, lm0, ls0, cc, s2mean, s2sd, method, nu, n0, m) {
  zcall("bayesnonparest0", y, V0, W, K, mu0, lm0, ls0, cc, s2mean, s2sd, method, nu, n0, m)
}

# The Student-t additive chain in the sampler's order of draws: the start
# draw of the Gaussian model (one gamma, k normals, both kept), then per
# iteration n chi-squares for the weights, k normals for beta, one gamma for
# tau2 and one per block for lambdastar; the first reduced run (weights, beta,
# tau2) and the second (weights, beta) with tau2 at tau2*.
tadd_ref <- function(y, d, s2mean, s2sd, lm0, ls0, cc, nu, n0, m) {
  S <- add_setup(d, lm0, ls0, s2mean, s2sd)
  X <- S$X; n <- length(y); k <- S$k; nb <- S$nb
  lam <- lm0 / cc
  st <- add_start(S, y, lam)
  tau2 <- st$s2; beta <- st$beta
  e <- y - drop(X %*% beta)
  s <- NULL; lord <- 0
  step <- function(t2, Pp, bstar = NULL) {
    s <<- sqrt(rchisq(n, nu + 1) / (nu + e^2 / t2))
    Xs <- X * s; ys <- y * s
    P <- Pp + crossprod(Xs) / t2
    bmean <- drop(solve(P, drop(Pp %*% S$b0) + drop(crossprod(Xs, ys)) / t2))
    beta <<- bmean + drop(backsolve(chol((P + t(P)) / 2), rnorm(k)))
    if (!is.null(bstar)) lord <<- ref_ldmvn1(bstar, bmean, P)
    e <<- y - drop(X %*% beta)
  }
  tau2gen <- function() {
    nu1 <- n + S$nu0; d1 <- sum((s * e)^2) + S$d0
    tau2 <<- d1 / 2 / rgamma(1, nu1 / 2)
    add_lig(tau2star, nu1 / 2, d1 / 2)
  }
  tau2star <- 1
  betam <- matrix(0, k, m); tau2m <- numeric(m)
  lamm <- lamstm <- nu1m <- d1m <- matrix(0, nb, m)
  for (g in seq_len(n0 + m)) {
    step(tau2, S$prec(lam))
    tau2gen()
    L <- add_lamst(S, d, beta, cc)
    lam <- L$lamst / cc
    if (g > n0) {
      j <- g - n0
      betam[, j] <- beta; tau2m[j] <- tau2; lamm[, j] <- lam; lamstm[, j] <- L$lamst
      nu1m[, j] <- L$nu1; d1m[, j] <- L$d1
    }
  }
  betastar <- rowMeans(betam); tau2star <- mean(tau2m)
  Ps <- S$prec(rowMeans(lamm))
  o1 <- o2 <- numeric(m)
  for (t in seq_len(m)) { step(tau2, Ps); o1[t] <- tau2gen() }
  for (t in seq_len(m)) { step(tau2star, Ps, betastar); o2[t] <- lord }
  res <- y - drop(X %*% betastar)
  c(list(betam = betam, s2m = tau2m * nu / (nu - 2), lamm = lamm),
    add_logmarg(S, rowMeans(lamstm), nu1m, d1m, betastar, Ps,
                loglik = sum(dt(res / sqrt(tau2star), nu, log = TRUE) - log(tau2star) / 2),
                priors2 = add_lig(tau2star, S$nu0 / 2, S$d0 / 2), ords = rbind(o1, o2)))
}

test_that("the Student-t path equals the same chain written in R, draw for draw", {
  d <- zcall("makebasisdatOU", V0, W, K, mu0)
  for (cs in list(list(n0 = 4L, m = 23L, nu = 5), list(n0 = 0L, m = 21L, nu = 2.5))) {
    set.seed(9)
    r <- tnp_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "student", cs$nu, cs$n0, cs$m)
    after <- runif(1)
    set.seed(9)
    ref <- tadd_ref(y, d, 0.2, 0.1, lm0, ls0, cc, cs$nu, cs$n0, cs$m)
    expect_identical(runif(1), after)
    expect_equal(unclass(r$thetamls$beta), t(ref$betam), tolerance = 1e-10, ignore_attr = TRUE)
    # the error variance of every draw: tau2 nu / (nu - 2)
    expect_equal(drop(r$thetamls$s2), ref$s2m, tolerance = 1e-10, ignore_attr = TRUE)
    expect_equal(unclass(r$thetamls$lam), t(ref$lamm), tolerance = 1e-10, ignore_attr = TRUE)
    for (nm in c("logmarg", "loglik", "priors2", "priorb", "priorlam", "pdfb", "pdfs2",
                 "pdflam", "nse")) {
      expect_equal(r$logmargls[[nm]], ref[[nm]], tolerance = 1e-9, info = nm)
    }
    expect_identical(r$logmargls$nu, cs$nu)
    expect_equal(r$logmargls$logmarg, with(r$logmargls,
      loglik + priorb + priors2 + priorlam - pdfb - pdfs2 - pdflam), tolerance = 1e-14)
  }
})

test_that("only exactly 'gaussian' fits the Gaussian model; the object is the same shape", {
  fits <- lapply(c("gaussian", "Gaussian", "t", ""), function(meth) {
    set.seed(4)
    tnp_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, meth, 6, 2L, 25L)
  })
  expect_identical(fits[[2]], fits[[3]])
  expect_identical(fits[[2]], fits[[4]])
  expect_false(identical(fits[[1]]$logmargls, fits[[2]]$logmargls))
  tf <- fits[[3]]; gf <- fits[[1]]
  expect_identical(class(tf), "bayesnonpar")
  expect_identical(names(tf), names(gf))
  for (nm in names(tf)) {
    expect_identical(names(tf[[nm]]), names(gf[[nm]]), info = nm)
    expect_identical(lapply(tf[[nm]], dim), lapply(gf[[nm]], dim), info = nm)
  }
  expect_identical(tf$estimationmethod, gf$estimationmethod)
  expect_identical(tf$priormsdls, gf$priormsdls)
  expect_identical(tf$datls, gf$datls)
})

test_that("with very many degrees of freedom the t fit is the Gaussian fit", {
  set.seed(12)
  n <- 200L; z <- runif(n); ys <- 1 + cos(4 * z) + rnorm(n, sd = 0.3)
  Vs <- matrix(1, n, 1); Ws <- matrix(z)
  fit <- function(meth) {
    set.seed(3)
    tnp_call(ys, Vs, Ws, 8L, c(1, 0, 0), c(1, 1), c(1, 1), c(1, 1), 0.1, 0.1, meth, 1e7,
             200L, 3000L)
  }
  tf <- fit("t"); gf <- fit("gaussian")
  lt <- tf$logmargls; lg <- gf$logmargls
  expect_lt(abs(lt$logmarg - lg$logmarg), 4 * sqrt(lt$nse^2 + lg$nse^2) + 0.01)
  # Monte Carlo error of each function estimate from the draws' inefficiency
  ineff <- max(tf$thetasummaryls$beta[, "ineff"], gf$thetasummaryls$beta[, "ineff"])
  mcse <- sqrt(2 * ineff / 3000) * gf$datgls$gsd[, 1]
  expect_lt(mean(abs(tf$datgls$ghat[, 1] - gf$datgls$ghat[, 1]) / mcse), 2)
  expect_equal(tf$thetasummaryls$s2[, "postmean"], gf$thetasummaryls$s2[, "postmean"],
               tolerance = 0.03)
})

test_that("with outlying errors the t fit wins on logmarg and stays near the truth", {
  set.seed(40)
  n <- 300L; z <- runif(n); g <- function(z) sin(2 * pi * z)
  e <- 0.2 * rt(n, 3)
  # a handful of gross outliers in one stretch of the covariate
  out <- which(z > 0.55 & z < 0.7)[1:6]
  e[out] <- e[out] + 4
  ys <- 1 + g(z) + e
  Vs <- matrix(1, n, 1); Ws <- matrix(z)
  fit <- function(meth) tnp_call(ys, Vs, Ws, 10L, c(1, 0, 0), c(1, 1), c(1, 1), c(1, 1),
                                 0.05, 0.05, meth, 3, 300L, 3000L)
  tf <- fit("t"); gf <- fit("gaussian")
  expect_gt(tf$logmargls$logmarg - gf$logmargls$logmarg, 20)
  truth <- g(z) - mean(g(drop(tf$datls$Kf[[1]])))
  near <- z > 0.5 & z < 0.75
  errt <- abs(tf$datgls$ghat[near, 1] - truth[near])
  errg <- abs(gf$datgls$ghat[near, 1] - truth[near])
  expect_lt(max(errt), 0.5 * max(errg))
  expect_true(all(errt < 3 * tf$datgls$gsd[near, 1]))
})

test_that("progress blocks every 15000 iterations, and the posterior-mean block", {
  call <- "set.seed(1); r <- .Call('_zuk_bayesnonparest0', y, V0, W, K, mu0, lm0, ls0, cc,
    0.2, 0.1, 'student-t', 5, %dL, 25L, PACKAGE = 'zuk')"
  tail_lines <- c("POSTERIOR MEAN", "tau2", add_num, "lambast", add_row, "", "lambda", add_row,
                  "",
                  "****************", "starting marginal likelihood calculation by Varn (1995)",
                  " processing sampled output...", " calculating function estimates...")
  add_check_lines(run_r(c("library(zuk)", tnp_data, sprintf(call, 14970L))),
                  c(" fitting student-t model ...", tail_lines))
  add_check_lines(run_r(c("library(zuk)", tnp_data, sprintf(call, 15000L))),
                  c(" fitting student-t model ...", "this is g15000", "this is tau2", add_num,
                    "this is lamst1", add_row, "", "this is lam1", add_row, "",
                    "****************", tail_lines))
})

test_that("nu must give the t errors a variance, checked before the chain", {
  for (nu in c(2, 1.5, 0, -3, Inf, NaN, NA)) {
    cond <- zcondition("bayesnonparest0", y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "t", nu,
                       2L, 25L)
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), "nu must be finite and greater than 2", fixed = TRUE,
                 info = nu)
  }
  # the Gaussian path does not use nu
  expect_null(zcondition("bayesnonparest0", y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1,
                         "gaussian", NA_real_, 2L, 25L))
})

test_that("the numerical standard error matches the spread of logmarg over seeds", {
  expect_nse_honest(function() {
    r <- tnp_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "t", 5, 100L, 1500L)
    list(logmarg = r$logmargls$logmarg, nse = r$logmargls$nse)
  })
})
