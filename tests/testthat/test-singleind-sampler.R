# The single-index sampler with a log-linear error variance: its chain and
# log marginal likelihood against the same computation written out in R, its
# result list, what it recovers from simulated data, its printed lines and
# its argument checks.

sid_names <- c("betam", "atilm", "deltam", "lamm", "loglik", "priorbeta", "prioratil",
               "priordelta", "priorlamst", "postlamstdel", "postatil", "postbeta", "beta0r_",
               "B0_", "atil0_", "Atil0_", "delta0_", "D0_", "lamstmean0_", "lamstsd0_",
               "logmarg", "margnse")

# Single-index data: V0 = (1, v), two index covariates, log variance W delta.
sid_sim <- function(n, atil = c(0.6, -0.4), delta = c(-1, 1.5), seed = 1) {
  set.seed(seed)
  V0 <- cbind(1, rnorm(n)); x1 <- rnorm(n); X <- matrix(rnorm(2 * n), n)
  W <- cbind(1, runif(n, -1, 1)); w <- x1 + drop(X %*% atil)
  y <- drop(V0 %*% c(1, 0.5)) + 2 * sin(w) + exp(0.5 * drop(W %*% delta)) * rnorm(n)
  list(y = y, V0 = V0, x1 = x1, X = X, W = W, w = w, atil = atil, delta = delta)
}

# The arguments of a call, in the routine's order, with priors that leave the
# data in charge.
sid_args <- function(d, K = 6L, n0 = 0L, m = 21L) {
  list(y = d$y, V0 = d$V0, x1 = d$x1, X = d$X, W = d$W, K = K, mu0 = c(1, 0.5, 0, 0),
       atil0 = c(0, 0), Atil0 = diag(4, 2), delta0 = c(0, 0), D0 = diag(4, 2),
       lamstmean0 = c(1, 1), lamstsd0 = c(2, 2), c = c(1, 2), atil = c(0.5, -0.3),
       delta = c(0, 0), n0 = n0, m = m)
}

sid_run <- function(a) do.call(zcall, c("gaussregsingleind_", unname(a)))

# The sampler in its order of draws, on designs from makebasisdatOU at each
# index: per iteration k normals for theta, two gammas for lambdastar, q
# normals for atil, then one uniform per observation for its component and d
# normals for delta. Then the reduced run (theta and atil with lambda and
# delta at the point) and the k normals of the exact theta ordinate. Also the
# largest spacing between inner knots over all the designs.
sid_ref <- function(a) {
  y <- a$y; V0 <- a$V0; X <- a$X; W <- a$W; K <- a$K; m <- a$m
  p <- ncol(V0); k <- p + K[1] - 1L; idx <- list(1:p, (p + 1):k)
  Ainv <- solve(a$Atil0); Aia0 <- drop(Ainv %*% a$atil0)
  Dinv <- solve(a$D0); Did0 <- drop(Dinv %*% a$delta0)
  S <- list(nb = 2, idx = idx, kf = c(p, K[1] - 1L), v0 = 2 * a$lamstmean0^2 / a$lamstsd0^2,
            dl0 = 2 * a$lamstmean0 / a$lamstsd0^2)
  largest <- 0
  design <- function(at) {
    d <- ou_design(V0, cbind(a$x1, X) %*% c(1, at), K, a$mu0)
    largest <<- max(largest, inner_spacing(d))
    d
  }
  prec <- function(d, lam) {
    P <- d$A0inv_
    for (j in 1:2) P[idx[[j]], idx[[j]]] <- lam[j] * P[idx[[j]], idx[[j]]]
    P
  }
  theta_block <- function(d, lam, wt, star = NULL) {
    P0 <- prec(d, lam)
    ref_betablock(y, d$Bw, wt, drop(P0 %*% d$beta0r_), P0, star)
  }
  atil_block <- function(d, theta, at, wt, star = NULL) {
    Z <- X * drop(d$DBls[[1]] %*% theta[idx[[2]]])
    yt <- y - drop(d$Bw %*% theta) + drop(Z %*% at)
    ref_betablock(yt, Z, wt, Aia0, Ainv, star)
  }
  weights <- function(delta) 1 / exp(drop(0.5 * W %*% delta))
  lam <- a$lamstmean0 / a$c; at <- a$atil; delta <- a$delta; wt <- weights(delta)
  thetam <- matrix(0, k, m); atilm <- matrix(0, ncol(X), m); deltam <- dmeanm <- matrix(0, ncol(W), m)
  dprec <- vector("list", m); lamm <- lamstm <- nu1m <- d1m <- matrix(0, 2, m)
  for (g in seq_len(a$n0 + m)) {
    d <- design(at)
    theta <- theta_block(d, lam, wt)$draw
    L <- add_lamst(S, d, theta, a$c)
    lam <- L$lamst / a$c
    at <- atil_block(d, theta, at, wt)$draw
    db <- ref_deltablock(log((y - drop(d$Bw %*% theta))^2), W, delta, Did0, Dinv)
    delta <- db$draw
    wt <- weights(delta)
    if (g > a$n0) {
      j <- g - a$n0
      thetam[, j] <- theta; atilm[, j] <- at; deltam[, j] <- delta; dmeanm[, j] <- db$bmean
      dprec[[j]] <- db$P; lamm[, j] <- lam; lamstm[, j] <- L$lamst; nu1m[, j] <- L$nu1
      d1m[, j] <- L$d1
    }
  }
  bs <- rowMeans(thetam); as <- rowMeans(atilm); ds <- rowMeans(deltam)
  lams <- rowMeans(lamm); lamsts <- rowMeans(lamstm)
  J <- vapply(1:m, function(j) ref_ldmvn1(ds, dmeanm[, j], dprec[[j]]), 0) +
    colSums(add_lgam(lamsts, nu1m / 2, d1m / 2))
  oj <- ref_pdfavg(J)
  wts <- weights(ds)
  arow <- numeric(m)
  for (j in 1:m) {
    d <- design(at)
    theta <- theta_block(d, lams, wts)$draw
    ab <- atil_block(d, theta, at, wts, as)
    at <- ab$draw; arow[j] <- ab$lord
  }
  oa <- ref_pdfavg(arow)
  d <- design(as)
  fin <- theta_block(d, lams, wts, bs)
  P0 <- prec(d, lams)
  out <- list(betam = t(thetam), atilm = t(atilm), deltam = t(deltam), lamm = t(lamm),
              loglik = sum(dnorm(y, drop(d$Bw %*% bs), sqrt(exp(drop(W %*% ds))), log = TRUE)),
              priorbeta = ref_ldmvn1(bs, drop(d$beta0r_), P0),
              prioratil = ref_ldmvn1(as, a$atil0, Ainv), priordelta = ref_ldmvn1(ds, a$delta0, Dinv),
              priorlamst = sum(add_lgam(lamsts, S$v0 / 2, S$dl0 / 2)), postlamstdel = oj$val,
              postatil = oa$val, postbeta = fin$lord, beta0r_ = d$beta0r_, B0_ = solve(P0),
              atil0_ = matrix(a$atil0), Atil0_ = a$Atil0, delta0_ = matrix(a$delta0), D0_ = a$D0,
              lamstmean0_ = matrix(a$lamstmean0), lamstsd0_ = matrix(a$lamstsd0))
  out$logmarg <- with(out, loglik + priorbeta + prioratil + priordelta + priorlamst -
                        (postlamstdel + postatil + postbeta))
  out$margnse <- ref_margnse(rbind(oj$w, oa$w), 20)
  out$largest <- largest
  out
}

test_that("the chain and logmarg equal the same computation written in R", {
  d <- sid_sim(40, seed = 3)
  for (cs in list(list(n0 = 3L, m = 21L), list(n0 = 0L, m = 23L))) {
    a <- sid_args(d, n0 = cs$n0, m = cs$m)
    set.seed(12)
    r <- with_warnings(sid_run(a))
    after <- runif(1)
    set.seed(12)
    ref <- sid_ref(a)
    expect_identical(runif(1), after)
    # the index is on a wide scale here: one warning, at the largest spacing
    # of every design the call built
    expect_gt(ref$largest, 1)
    expect_identical(r$warnings, knot_msg(ref$largest))
    r <- r$value
    expect_identical(names(r), sid_names)
    for (nm in sid_names) expect_equal(r[[nm]], ref[[nm]], tolerance = 1e-8, info = nm)
  }
})

test_that("names, shapes, logmarg as the sum of its parts, and the same seed the same result", {
  d <- sid_sim(50)
  a <- sid_args(d, K = 7L, n0 = 2L, m = 25L)
  set.seed(4); r <- expect_knot_warning(sid_run(a))
  set.seed(4); expect_identical(expect_knot_warning(sid_run(a)), r)
  k <- 2L + 7L - 1L
  expect_identical(lapply(r[c(1:4, 13:20)], dim),
                   list(betam = c(25L, k), atilm = c(25L, 2L), deltam = c(25L, 2L),
                        lamm = c(25L, 2L), beta0r_ = c(k, 1L), B0_ = c(k, k),
                        atil0_ = c(2L, 1L), Atil0_ = c(2L, 2L), delta0_ = c(2L, 1L),
                        D0_ = c(2L, 2L), lamstmean0_ = c(2L, 1L), lamstsd0_ = c(2L, 1L)))
  for (nm in sid_names[c(5:12, 21:22)]) {
    expect_true(is.double(r[[nm]]) && length(r[[nm]]) == 1 && is.finite(r[[nm]]), info = nm)
  }
  expect_identical(r$logmarg,
                   ((((r$loglik + r$priorbeta) + r$prioratil) + r$priordelta) + r$priorlamst) -
                     ((r$postlamstdel + r$postatil) + r$postbeta))
})

test_that("on simulated data it recovers atil, delta and the shape of g, and prefers the true W", {
  d <- sid_sim(400, seed = 7)
  a <- sid_args(d, K = 8L, n0 = 300L, m = 700L)
  set.seed(2)
  r <- sid_run(a)
  # within four posterior sds (the index draw is linearised, so no tighter)
  for (nm in c("atil", "delta")) {
    draws <- r[[paste0(nm, "m")]]
    expect_true(all(abs(colMeans(draws) - d[[nm]]) < 4 * apply(draws, 2, sd)), info = nm)
  }
  # g at the posterior means, on the design of the mean index, against 2 sin(w)
  # up to the level that V0's intercept takes
  at <- colMeans(r$atilm)
  dz <- zcall("makebasisdatOU", d$V0, cbind(d$x1, d$X) %*% c(1, at), 8L, rep(0, 4))
  g <- drop(dz$Bw[, 3:9] %*% colMeans(r$betam)[3:9]); g0 <- 2 * sin(d$w)
  expect_lt(sqrt(mean(((g - mean(g)) - (g0 - mean(g0)))^2)), 0.3)
  expect_true(is.finite(r$logmarg))
  expect_lt(r$margnse, 0.5)
  # the same data with a constant log variance: some 70 log points worse in
  # likelihood for a variance slope of 1.5 over (-1, 1)
  a1 <- a; a1$W <- d$W[, 1, drop = FALSE]; a1$delta0 <- 0; a1$D0 <- matrix(4); a1$delta <- 0
  set.seed(2)
  r1 <- sid_run(a1)
  expect_gt(r$logmarg - r1$logmarg, 20)
})

test_that("the progress and posterior-mean blocks are written as the chain runs", {
  out <- run_r(c("library(zuk)", "set.seed(5); n <- 30",
                 "V0 <- cbind(1, rnorm(n)); x1 <- rnorm(n); X <- matrix(rnorm(2 * n), n)",
                 "W <- cbind(1, runif(n)); y <- 1 + sin(x1 + X %*% c(0.5, -0.3)) + rnorm(n)",
                 "r <- .Call('_zuk_gaussregsingleind_', drop(y), V0, x1, X, W, 6L, c(1, 0, 0, 0),",
                 "  c(0, 0), diag(2), c(0, 0), diag(2), c(1, 1), c(2, 2), c(1, 2), c(0.5, -0.3),",
                 "  c(0, 0), 490L, 21L, PACKAGE = 'zuk')",
                 "for (v in list(r$betam[10, ], r$atilm[10, ], r$deltam[10, ], r$lamm[10, ] * c(1, 2),",
                 "               r$lamm[10, ], colMeans(r$betam), colMeans(r$atilm),",
                 "               colMeans(r$deltam), colMeans(r$lamm))) cat('VALUES', v, '\\n')"))
  vals <- lapply(strsplit(sub("^VALUES ", "", grep("^VALUES", out, value = TRUE)), " "), as.numeric)
  out <- grep("^VALUES", out, value = TRUE, invert = TRUE)
  labels <- c("this is beta1", "this is atil1", "this is delta1", "this is lamst1", "this is lam1",
              "beta", "atil", "delta", "lambda")
  expect_identical(out[c(1, 2, 18, 19, 32, 33, 34)],
                   c("starting MCMC run ", "this is g500", "****************", "POSTERIOR MEAN",
                     "****************", "starting marginal likelihood calculation by Varn (1995)",
                     "done"))
  expect_length(out, 34)
  at <- c(3, 6, 9, 12, 15, 20, 23, 26, 29)
  expect_identical(out[at], labels)
  # each vector as one row, then an empty line
  for (i in seq_along(at)) {
    expect_equal(scan(text = out[at[i] + 1], quiet = TRUE), vals[[i]], tolerance = 1e-3,
                 info = labels[i])
    expect_identical(out[at[i] + 2], "")
  }
})

test_that("bad arguments stop with clear R errors before the chain runs", {
  d <- sid_sim(30)
  base <- sid_args(d)
  cases <- c(bad_common(base, c("y", "V0", "x1", "X", "W", "mu0", "atil0", "Atil0", "delta0",
                                "D0", "lamstmean0", "lamstsd0", "c", "atil", "delta"),
                        pd = c(Atil0 = "prior covariance", D0 = "prior covariance")), list(
    list(m = 20L, msg = paste("m must be at least 21: the numerical standard error takes",
                              "autocovariances at 20 lags (got 20)")),
    list(K = 4L,
         msg = "K(0), the number of knots of the spline on the index, must be at least 5 (got 4)"),
    list(x1 = d$x1[-1], msg = "x1 must have one row per element of y (29 rows, 30 elements)"),
    list(W = d$W[-1, ], msg = "W must have one row per element of y (29 rows, 30 elements)"),
    list(W = d$W[, 0], msg = "W must have at least one column"),
    list(mu0 = c(1, 0, 0),
         msg = "mu0 must have 4 entries (one per column of V0, then two), got 3"),
    list(atil = 0.5, msg = "atil must have 2 entries (one per column of X), got 1"),
    list(delta0 = c(0, 0, 0), msg = "delta0 must have 2 entries (one per column of W), got 3"),
    list(lamstsd0 = c(1, 1, 1),
         msg = "lamstsd0 must have 2 entries (one per coefficient block), got 3"),
    list(c = c(1, 0), msg = "c must be positive"),
    list(lamstmean0 = c(-1, 1), msg = "lamstmean0 must be positive"),
    list(Atil0 = diag(3), msg = "Atil0 must be 2 x 2, one row and column per column of X"),
    list(D0 = diag(1), msg = "D0 must be 2 x 2, one row and column per column of W")))
  # the valid call at the end warns of its wide index
  expect_knot_warning(expect_bad_inputs("gaussregsingleind_", base, cases))
})

test_that("the knot warning's handlers see R's random stream after the routine's draws", {
  a <- sid_args(sid_sim(40, seed = 3))
  set.seed(6)
  r0 <- expect_knot_warning(sid_run(a))
  drawn <- .Random.seed  # after the routine's draws
  u0 <- runif(1)         # the uniform that comes next
  drawn_u <- .Random.seed
  # the warning is raised at the end of the chain: a handler that draws gets
  # the uniform after the chain's, and the result is the one without it
  set.seed(6)
  u <- NULL
  r <- withCallingHandlers(sid_run(a), warning = function(w) {
    u <<- runif(1)
    invokeRestart("muffleWarning")
  })
  expect_identical(u, u0)
  expect_identical(r, r0)
  expect_identical(.Random.seed, drawn_u)
  # one that sets the state itself leaves it set
  set.seed(99)
  s99 <- .Random.seed
  set.seed(6)
  withCallingHandlers(sid_run(a), warning = function(w) {
    assign(".Random.seed", s99, envir = globalenv())
    invokeRestart("muffleWarning")
  })
  expect_identical(.Random.seed, s99)
  # leaving by a jump, past the frames that hold the stream until the chain
  # ends: the stream is where the routine's draws (and the handler's) left it
  exits <- list(
    list(how = "warn = 2", after = drawn,
         msg = "(converted from warning) the largest spacing between inner knots",
         run = function() {
           op <- options(warn = 2)
           on.exit(options(op))
           tryCatch(sid_run(a), error = function(e) e)
         }),
    list(how = "an exiting handler", after = drawn,
         msg = "the largest spacing between inner knots",
         run = function() tryCatch(sid_run(a), warning = function(w) w)),
    list(how = "a calling handler that draws, then signals an error", after = drawn_u,
         msg = "refused: the largest spacing between inner knots",
         run = function() tryCatch(withCallingHandlers(sid_run(a), warning = function(w) {
           runif(1)
           stop("refused: ", conditionMessage(w))
         }), error = function(e) e)))
  for (ex in exits) {
    set.seed(6)
    cond <- ex$run()
    expect_true(startsWith(conditionMessage(cond), ex$msg), info = ex$how)
    expect_identical(.Random.seed, ex$after, info = ex$how)
    # a seeded call after it reproduces
    set.seed(6)
    expect_identical(suppressWarnings(sid_run(a)), r0, info = ex$how)
  }
  # a later call's draws still come from and go back to R's stream
  set.seed(6)
  zcall("zgenbinprobit", c(0, 1), 2L, c(0, 0), c(1, 1))
  after <- runif(1)
  set.seed(6)
  runif(2)
  expect_identical(runif(1), after)
})
