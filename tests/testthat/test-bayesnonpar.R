# The nonparametric estimation driver on its Gaussian path: the additive
# sampler checked against the same chain written out in R, its log marginal
# likelihood against a numerical integral, function recovery, the result
# object, the printed lines and the argument checks.

np_data <- "set.seed(17); n <- 40L; w1 <- runif(n); w2 <- rnorm(n);
  y <- 1 + sin(2 * pi * w1) + 0.5 * w2 + rnorm(n, sd = 0.3);
  V0 <- matrix(1, n, 1); W <- unname(cbind(w1, w2)); K <- c(6L, 3L); mu0 <- c(1, 0, 0, 0.5);
  lm0 <- c(1, 2, 0.5); ls0 <- c(1, 1, 0.4); cc <- c(1, 2, 0.5)"
eval(parse(text = np_data))

np_call <- function(y, V0, W, K, mu0, lm0, ls0, cc, s2mean, s2sd, method, nu, n0, m) {
  zcall("bayesnonparest0", y, V0, W, K, mu0, lm0, ls0, cc, s2mean, s2sd, method, nu, n0, m)
}

# The Gaussian additive chain in the sampler's order of draws, on the design
# d of makebasisdatOU: the start draw (one gamma, k normals), then per
# iteration k normals for beta, one gamma for s2 and one gamma per block for
# lambdastar; the reduced run (beta, s2) and k normals for the exact ordinate.
gaussadd_ref <- function(y, d, s2mean, s2sd, lm0, ls0, cc, n0, m) {
  S <- add_setup(d, lm0, ls0, s2mean, s2sd)
  X <- S$X; n <- length(y); k <- S$k; nb <- S$nb
  XtX <- crossprod(X); Xty <- drop(crossprod(X, y))
  beta_block <- function(s2, P0) {
    P <- P0 + XtX / s2
    bmean <- drop(solve(P, drop(P0 %*% S$b0) + Xty / s2))
    list(draw = bmean + drop(backsolve(chol((P + t(P)) / 2), rnorm(k))), bmean = bmean, P = P)
  }
  lam <- lm0 / cc
  s2 <- add_start(S, y, lam)$s2
  betam <- matrix(0, k, m); s2m <- numeric(m)
  lamm <- lamstm <- nu1m <- d1m <- matrix(0, nb, m)
  for (g in seq_len(n0 + m)) {
    beta <- beta_block(s2, S$prec(lam))$draw
    e <- y - drop(X %*% beta)
    s2 <- (sum(e^2) + S$d0) / 2 / rgamma(1, (n + S$nu0) / 2)
    L <- add_lamst(S, d, beta, cc)
    lam <- L$lamst / cc
    if (g > n0) {
      j <- g - n0
      betam[, j] <- beta; s2m[j] <- s2; lamm[, j] <- lam; lamstm[, j] <- L$lamst
      nu1m[, j] <- L$nu1; d1m[, j] <- L$d1
    }
  }
  betastar <- rowMeans(betam); s2star <- mean(s2m)
  Ps <- S$prec(rowMeans(lamm))
  ord <- numeric(m)
  for (t in seq_len(m)) {
    beta <- beta_block(s2, Ps)$draw
    e <- y - drop(X %*% beta)
    nu1s <- n + S$nu0; d1s <- sum(e^2) + S$d0
    s2 <- d1s / 2 / rgamma(1, nu1s / 2)
    ord[t] <- add_lig(s2star, nu1s / 2, d1s / 2)
  }
  fin <- beta_block(s2star, Ps)
  c(list(betam = betam, s2m = s2m, lamm = lamm),
    add_logmarg(S, rowMeans(lamstm), nu1m, d1m, betastar, Ps,
                loglik = sum(dnorm(y, drop(X %*% betastar), sqrt(s2star), log = TRUE)),
                priors2 = add_lig(s2star, S$nu0 / 2, S$d0 / 2), ords = rbind(ord),
                pdfb = ref_ldmvn1(betastar, fin$bmean, fin$P)))
}

# Posterior mean and divisor-m sd of every function at the observations.
ghat_ref <- function(d, betam) {
  kf <- drop(d$kf); idx <- split(seq_len(sum(kf)), rep(seq_along(kf), kf))
  G <- lapply(2:length(kf), function(j) d$Bls[[j]] %*% betam[idx[[j]], , drop = FALSE])
  list(ghat = sapply(G, rowMeans),
       gsd = sapply(G, function(g) sqrt(rowMeans(g^2) - rowMeans(g)^2)))
}

test_that("the Gaussian path equals the same chain written in R, draw for draw", {
  d <- zcall("makebasisdatOU", V0, W, K, mu0)
  for (cs in list(list(n0 = 3L, m = 25L), list(n0 = 0L, m = 22L))) {
    set.seed(5)
    r <- np_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "gaussian", 7, cs$n0, cs$m)
    after <- runif(1)
    set.seed(5)
    ref <- gaussadd_ref(y, d, 0.2, 0.1, lm0, ls0, cc, cs$n0, cs$m)
    expect_identical(runif(1), after)
    expect_equal(unclass(r$thetamls$beta), t(ref$betam), tolerance = 1e-10, ignore_attr = TRUE)
    expect_equal(drop(r$thetamls$s2), ref$s2m, tolerance = 1e-10, ignore_attr = TRUE)
    expect_equal(unclass(r$thetamls$lam), t(ref$lamm), tolerance = 1e-10, ignore_attr = TRUE)
    lm <- r$logmargls
    for (nm in c("logmarg", "loglik", "priors2", "priorb", "priorlam", "pdfb", "pdfs2",
                 "pdflam", "nse")) {
      expect_equal(lm[[nm]], ref[[nm]], tolerance = 1e-9, info = nm)
    }
    expect_equal(r$datgls$ghat, ghat_ref(d, ref$betam)$ghat, tolerance = 1e-10)
    expect_equal(r$datgls$gsd, ghat_ref(d, ref$betam)$gsd, tolerance = 1e-8)
  }
})

test_that("the bayesnonpar object: its eight elements and their contents", {
  set.seed(2)
  m <- 30L
  r <- np_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "gaussian", 7, 5L, m)
  d <- zcall("makebasisdatOU", V0, W, K, mu0)
  k <- sum(d$kf); n <- length(y)
  expect_identical(class(r), "bayesnonpar")
  expect_identical(names(attributes(r)), c("names", "class"))
  expect_identical(names(r), c("estimationmethod", "datls", "datintls", "datgls",
                               "thetasummaryls", "thetamls", "priormsdls", "logmargls"))
  expect_identical(r$estimationmethod, c(" VARN-TOLLIVER (2014) APPROACH ",
                                         " O-U REGULARIZATION PRIOR ", " SAMPLE SIZE = "))
  expect_identical(names(r$datls), c("y", "V0", "W", "B", "Bls", "kf", "Kf", "L0pf_"))
  expect_identical(r$datls$y, matrix(y, ncol = 1))
  expect_identical(r$datls$V0, V0)
  expect_identical(r$datls$W, W)
  expect_identical(r$datls$B, d$Bw)
  expect_identical(r$datls$Bls, d$Bls)
  expect_identical(r$datls$kf, d$kf)
  expect_identical(r$datls$Kf, d$Kls)
  expect_identical(r$datls$L0pf_, d$L0pls_)
  expect_identical(r$datintls, list(n = n, n0 = 5L, m = m))
  expect_identical(names(r$datgls), c("W", "ghat", "gsd"))
  expect_identical(r$datgls$W, W)
  expect_identical(dim(r$datgls$ghat), c(n, 2L))
  expect_identical(dim(r$datgls$gsd), c(n, 2L))
  # the linear block's function is its column times the posterior mean
  expect_equal(r$datgls$ghat[, 2], W[, 2] * mean(r$thetamls$beta[, k]), tolerance = 1e-12)
  # tables and chains of the same draws
  cols <- c("postmean", "postsd", "postmedian", "lower", "upper", "ineff")
  for (nm in c("beta", "s2", "lam")) {
    ch <- r$thetamls[[nm]]; tb <- r$thetasummaryls[[nm]]
    expect_s3_class(ch, "mcmc")
    expect_identical(attr(ch, "mcpar"), c(1, m, 1))
    expect_identical(colnames(tb), cols)
    expect_null(rownames(tb))
    expect_equal(unname(tb[, "postmean"]), unname(colMeans(ch)), tolerance = 1e-12)
    expect_equal(unname(tb[, "postsd"]), unname(apply(ch, 2, sd)), tolerance = 1e-12)
    expect_equal(unname(tb[, "upper"]), unname(apply(ch, 2, quantile, 0.975)), tolerance = 1e-12)
  }
  expect_identical(dim(r$thetamls$beta), c(m, k))
  expect_identical(dim(r$thetamls$lam), c(m, 3L))
  # prior tables: lambda = lambdastar / c, the coefficient sds at lambda's prior mean
  p <- r$priormsdls
  expect_identical(names(p), c("beta", "s2", "lam", "beta0r_", "A0_", "A0inv_"))
  expect_equal(p$lam, cbind(priormean = lm0 / cc, priorsd = ls0 / cc), tolerance = 1e-12)
  expect_equal(p$s2, cbind(priormean = 0.2, priorsd = 0.1))
  blk <- rep(seq_along(d$kf), d$kf)
  sds <- sqrt(unlist(lapply(d$A0ls_, diag)) / (lm0 / cc)[blk])
  expect_equal(p$beta, cbind(priormean = drop(d$beta0r_), priorsd = sds), tolerance = 1e-12)
  expect_identical(p$beta0r_, d$beta0r_)
  expect_identical(p$A0_, d$A0_)
  expect_identical(p$A0inv_, d$A0inv_)
  expect_identical(names(r$logmargls), c("nu", "logmarg", "loglik", "priors2", "priorb",
                                         "priorlam", "pdfb", "pdfs2", "pdflam", "nse"))
  expect_identical(r$logmargls$nu, 7)
  expect_equal(r$logmargls$logmarg, with(r$logmargls,
    loglik + priorb + priors2 + priorlam - pdfb - pdfs2 - pdflam), tolerance = 1e-14)
})

test_that("logmarg agrees with an integral over the smoothness parameters and s2", {
  # an intercept and one spline block on five knots: given (lambdastar, s2)
  # y is normal with the coefficients integrated out
  set.seed(8)
  n <- 60L; z <- runif(n); ys <- 0.5 + cos(3 * z) + rnorm(n, sd = 0.4)
  Vs <- matrix(1, n, 1); Ws <- matrix(z)
  lmi <- c(1, 1.5); lsi <- c(0.6, 0.8); ci <- c(1, 0.5); s2mean <- 0.2; s2sd <- 0.15
  d <- zcall("makebasisdatOU", Vs, Ws, 5L, c(1, 0.3, -0.2))
  X <- d$Bw; b0 <- drop(d$beta0r_); rr <- ys - drop(X %*% b0); k <- ncol(X)
  XtX <- crossprod(X); Xtr <- drop(crossprod(X, rr)); idx <- list(1, 2:5)
  v0 <- 2 * lmi^2 / lsi^2; dl0 <- 2 * lmi / lsi^2
  a <- s2mean^2 / s2sd^2 + 2
  lf <- function(t) {
    lam <- exp(t[1:2]) / ci; s2 <- exp(t[3])
    P <- d$A0inv_; for (j in 1:2) P[idx[[j]], idx[[j]]] <- lam[j] * P[idx[[j]], idx[[j]]]
    A <- P + XtX / s2; RA <- chol(A); RP <- chol(P)
    q <- backsolve(RA, Xtr / s2, transpose = TRUE)
    ll <- -n / 2 * log(2 * pi) - n / 2 * log(s2) + sum(log(diag(RP))) - sum(log(diag(RA))) -
      (sum(rr^2) / s2 - sum(q^2)) / 2
    ll + sum(add_lgam(exp(t[1:2]), v0 / 2, dl0 / 2)) + add_lig(s2, a, (a - 1) * s2mean) + sum(t)
  }
  # a product grid in the axes of the curvature at the mode
  op <- optim(c(0, 0, log(0.15)), lf, method = "BFGS", hessian = TRUE,
              control = list(fnscale = -1, reltol = 1e-12))
  e <- eigen(-op$hessian, symmetric = TRUE)
  M <- e$vectors %*% diag(1 / sqrt(e$values))
  u <- seq(-7, 7, length.out = 25); du <- u[2] - u[1]
  U <- as.matrix(expand.grid(u, u, u))
  lv <- apply(U, 1, function(uu) lf(op$par + drop(M %*% uu)))
  exact <- max(lv) + log(sum(exp(lv - max(lv)))) + 3 * log(du) + log(abs(det(M)))
  set.seed(21)
  r <- np_call(ys, Vs, Ws, 5L, c(1, 0.3, -0.2), lmi, lsi, ci, s2mean, s2sd, "gaussian", 0,
               500L, 6000L)
  expect_lt(abs(r$logmargls$logmarg - exact), 4 * r$logmargls$nse + 5e-3)
})

test_that("a smooth function is recovered, and a spline beats a line on logmarg", {
  set.seed(30)
  n <- 500L; z <- runif(n, -1, 1); x <- rnorm(n)
  g <- function(z) sin(2.5 * z) + 0.5 * z^2
  ys <- 2 + g(z) - 0.7 * x + rnorm(n, sd = 0.25)
  Vs <- cbind(1, x); Ws <- matrix(z)
  fit <- function(Kz) np_call(ys, Vs, Ws, Kz, c(0, 0, 0, 0), c(1, 1), c(1, 1), c(1, 1),
                              0.1, 0.1, "gaussian", 0, 300L, 3000L)
  r <- fit(10L)
  # the spline's knot ordinates sum to zero: compare with the truth centred so
  knots <- drop(r$datls$Kf[[1]])
  truth <- g(z) - mean(g(knots))
  gh <- r$datgls$ghat[, 1]; gs <- r$datgls$gsd[, 1]
  expect_gt(mean(abs(gh - truth) < 3 * gs), 0.95)
  expect_lt(max(abs(gh - truth)), 0.15)
  expect_equal(unname(r$thetasummaryls$beta[2, "postmean"]), -0.7, tolerance = 0.05)
  expect_gt(r$logmargls$logmarg - fit(3L)$logmargls$logmarg, 50)
})

test_that("stage messages, progress and posterior-mean blocks go to standard output", {
  call <- "set.seed(1); r <- .Call('_zuk_bayesnonparest0', y, V0, W, K, mu0, lm0, ls0, cc,
    0.2, 0.1, 'gaussian', 7, %dL, 25L, PACKAGE = 'zuk');
    cat(sprintf('%%g', r$thetasummaryls$s2[1, 1]), '\n')"
  tail_lines <- function(s2) c(
    "POSTERIOR MEAN", "s2", s2, "lambast", add_row, "", "lambda", add_row, "",
    "****************",
    "starting marginal likelihood calculation by Varn (1995)",
    " processing sampled output...", " calculating function estimates...")
  lines <- run_r(c("library(zuk)", np_data, sprintf(call, 0L)))
  s2 <- trimws(lines[length(lines)])
  add_check_lines(lines, c(" fitting Gaussian model ...", tail_lines(s2), paste(s2, "")))
  # the counter counts burn-in: with n0 = 10000 the block follows the last
  # burn-in iteration
  lines <- run_r(c("library(zuk)", np_data, sprintf(call, 10000L)))
  s2 <- trimws(lines[length(lines)])
  add_check_lines(lines, c(" fitting Gaussian model ...", "this is g10000", "this is beta1",
                           add_row, "", "this is s2", add_num, "this is lamst1", add_row, "",
                           "this is lam1", add_row, "", "****************", tail_lines(s2),
                           paste(s2, "")))
})

test_that("bad arguments stop with clear R errors before the chain runs", {
  base <- list(y = y, V0 = V0, W = W, K = K, mu0 = mu0, lm0 = lm0, ls0 = ls0, cc = cc,
               s2mean = 0.2, s2sd = 0.1, method = "gaussian", nu = 7, n0 = 2L, m = 25L)
  cases <- list(
    list(W = matrix(0, 40, 0), K = integer(), msg = "W must have at least one column"),
    list(y = y[-1], msg = "V0 must have one row per entry of y (got 40 and 39)"),
    list(V0 = V0[, 0], mu0 = mu0[-1], msg = "V0 must have at least one column"),
    list(y = replace(y, 2, NA), msg = "y must not contain missing"),
    list(W = W[-1, ], msg = "W and V0 must have the same number of rows"),
    list(K = 6L, msg = "K must give the number of knots of each of the 2 columns of W"),
    list(mu0 = 1:3, msg = "mu0 must have at least 4 entries"),
    list(mu0 = replace(mu0, 2, NA), msg = "mu0 must not contain missing, NaN or infinite values"),
    list(mu0 = replace(mu0, 1, NaN), method = "t",
         msg = "mu0 must not contain missing, NaN or infinite values"),
    list(mu0 = replace(mu0, 4, -Inf), msg = "mu0 must not contain missing, NaN or infinite values"),
    list(lm0 = c(1, 1), msg = "lamstmean0 must have one entry per coefficient block (3: V0 and each column of W), got 2"),
    list(ls0 = c(1, 1, 1, 1), msg = "lamstsd0 must have one entry per coefficient block"),
    list(cc = c(1, 0, 1), msg = "c must be positive and finite"),
    list(ls0 = c(1, -1, 1), msg = "lamstsd0 must be positive and finite"),
    list(lm0 = c(1, Inf, 1), msg = "lamstmean0 must be positive and finite"),
    list(s2mean = 0, msg = "s2mean must be positive and finite"),
    list(s2sd = NaN, msg = "s2sd must be positive and finite"),
    list(n0 = -1L, msg = "n0 must not be negative"),
    list(m = NA_integer_, msg = "m must not be NA"),
    list(m = 20L, msg = paste("m must be at least 21: the numerical standard error takes",
                              "autocovariances at 20 lags (got 20)")),
    list(method = c("gaussian", "t"), msg = "Expecting a single string value: [type=character; extent=2]."),
    list(method = 1, msg = "Expecting a single string value")
  )
  for (cs in cases) {
    args <- modifyList(base, cs[names(cs) != "msg"])
    cond <- do.call(zcondition, c("bayesnonparest0", unname(args)))
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), cs$msg, fixed = TRUE)
  }
  # the summaries need coda: without it attached, an error before the chain
  out <- run_r(c("invisible(loadNamespace('zuk'))", np_data,
    "r <- tryCatch(.Call('_zuk_bayesnonparest0', y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1,
       'gaussian', 7, 2L, 25L, PACKAGE = 'zuk'), error = function(e) conditionMessage(e))",
    "cat(r, '\n')"))
  expect_identical(out, "bayesnonparest0 summarises its draws with the coda package: attach it first (library(coda)) ")
})

test_that("the numerical standard error matches the spread of logmarg over seeds", {
  expect_nse_honest(function() {
    r <- np_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "gaussian", 7, 100L, 1500L)
    list(logmarg = r$logmargls$logmarg, nse = r$logmargls$nse)
  })
})

test_that("covariates on wide scales warn once, at the largest spacing of all blocks", {
  # w1 rescaled to months of a year and w2 to a spread of 4: both spline
  # blocks have inner spacings of 1 or more
  Ww <- cbind(12 * w1, 4 * w2)
  Kw <- c(6L, 7L)
  mu0w <- c(1, 0, 0, 0, 0)
  h <- inner_spacing(ou_design(V0, Ww, Kw, mu0w))
  expect_gt(min(vapply(1:2, function(j) inner_spacing(ou_design(V0, Ww[, j, drop = FALSE],
                                                                 Kw[j], mu0w[1:3])), 0)), 1)
  for (method in c("gaussian", "t")) {
    set.seed(5)
    r <- expect_knot_warning(np_call(y, V0, Ww, Kw, mu0w, lm0, ls0, cc, 0.2, 0.1, method, 7,
                                     2L, 21L), h)
    expect_s3_class(r, "bayesnonpar")
  }
  # the covariates as they were, on a unit scale and linear: none
  set.seed(5)
  r <- with_warnings(np_call(y, V0, W, K, mu0, lm0, ls0, cc, 0.2, 0.1, "gaussian", 7, 2L, 21L))
  expect_length(r$warnings, 0)
})
