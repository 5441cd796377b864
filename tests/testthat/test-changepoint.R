# The change-point regression sampler, checked against the same chain written
# out in R from R's own generator, and its log marginal likelihood against an
# exact value: the break points enumerated, each regime's coefficients
# integrated analytically and its variance numerically.

# A small design with a break after observation 7; all coefficients and
# variances stay inside (-10, 10), so the library prints each non-zero entry
# as "%9.4f".
cp_data <- "set.seed(17); n <- 15; X <- cbind(1, seq(-1, 1, length.out = n));
  y <- drop(X %*% c(1, 0.5)) + c(rep(0, 7), rep(1.5, 8)) + rnorm(n, sd = 0.3)"
eval(parse(text = cp_data))
b0 <- c(0, 0); B0 <- diag(c(4, 4))
cp_P0 <- function(r) {
  P0 <- diag(r)
  for (j in seq_len(r - 1)) { P0[j, j] <- 8; P0[j, j + 1] <- 2 }
  P0
}

# Filtered regime probabilities and the log-likelihood of the chain that
# starts in regime 1 (not conditioned on where it ends), in logs.
cp_filter <- function(y, X, Beta, s2, P) {
  n <- length(y); r <- ncol(Beta)
  L <- matrix(vapply(seq_len(r), function(j)
    dnorm(y, drop(X %*% Beta[, j]), sqrt(s2[j]), log = TRUE), numeric(n)), n, r)
  F <- matrix(0, n, r); ll <- 0; pr <- c(1, rep(0, r - 1))
  for (t in seq_len(n)) {
    if (t > 1) pr <- drop(F[t - 1, ] %*% P)
    lw <- ifelse(pr > 0, log(pr) + L[t, ], -Inf); M <- max(lw)
    F[t, ] <- exp(lw - M) / sum(exp(lw - M)); ll <- ll + M + log(sum(exp(lw - M)))
  }
  list(F = F, loglik = ll)
}

# The whole sampler in its order of draws: per iteration the path (one
# uniform per observation but the last, backwards), k normals per regime,
# one gamma per regime, one beta per staying probability; then the two
# reduced runs.
cp_ref <- function(y, X, r, b0, B0, s2mean, s2sd, P0, n0, m) {
  n <- length(y); k <- ncol(X)
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  a <- s2mean^2 / s2sd^2 + 2; nu0 <- 2 * a; d0 <- 2 * (a - 1) * s2mean
  lig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
  lnorm_prec <- function(x, mu, P) {
    U <- chol((P + t(P)) / 2); z <- U %*% (x - mu)
    sum(log(diag(U))) - length(x) / 2 * log(2 * pi) - sum(z^2) / 2
  }
  path_draw <- function(F, P) {
    s <- integer(n); s[n] <- r; Ps <- matrix(0, n, r); Ps[n, ] <- F[n, ]
    for (t in rev(seq_len(n - 1))) {
      q <- F[t, ] * P[, s[t + 1]]; q <- q / sum(q)
      s[t] <- which(runif(1) < cumsum(q))[1]; Ps[t, ] <- q
    }
    list(s = s, Ps = Ps, sizes = tabulate(s, r), ends = cumsum(tabulate(s, r)))
  }
  beta_block <- function(s, s2, Bstar) {
    Beta <- matrix(0, k, r); e <- numeric(n); ord <- 0
    for (j in seq_len(r)) {
      idx <- which(s == j); Xj <- X[idx, , drop = FALSE]
      P <- B0inv + crossprod(Xj) / s2[j]
      bm <- drop(solve(P, B0ib0 + crossprod(Xj, y[idx]) / s2[j]))
      Beta[, j] <- bm + drop(backsolve(chol((P + t(P)) / 2), rnorm(k)))
      e[idx] <- y[idx] - drop(Xj %*% Beta[, j])
      if (!is.null(Bstar)) ord <- ord + lnorm_prec(Bstar[, j], bm, P)
    }
    list(Beta = Beta, e = e, ord = ord)
  }
  p_block <- function(s, Pstar) {
    P <- diag(r); ord <- 0; sizes <- tabulate(s, r)
    for (j in seq_len(r - 1)) {
      a <- P0[j, j] + sizes[j] - 1; b <- P0[j, j + 1] + 1
      p <- rbeta(1, a, b); P[j, j] <- p; P[j, j + 1] <- 1 - p
      if (!is.null(Pstar)) ord <- ord + dbeta(Pstar[j, j], a, b, log = TRUE)
    }
    list(P = P, ord = ord)
  }
  Beta <- matrix(b0, k, r); s2 <- rep(s2mean, r)
  P <- diag(r); for (j in seq_len(r - 1)) { P[j, j] <- 0.9; P[j, j + 1] <- 0.1 }
  betam <- matrix(0, m, k * r); s2m <- matrix(0, m, r); pcapm <- matrix(0, m, 2 * (r - 1))
  Psum <- matrix(0, n, r); taum <- matrix(0, n, r - 1)
  nu1m <- matrix(0, m, r); d1m <- matrix(0, m, r)
  for (i in seq_len(n0 + m)) {
    pd <- path_draw(cp_filter(y, X, Beta, s2, P)$F, P)
    bb <- beta_block(pd$s, s2, NULL)
    ssr <- vapply(seq_len(r), function(j) sum(bb$e[pd$s == j]^2), 0)
    s2 <- (ssr + d0) / 2 / vapply(seq_len(r), function(j) rgamma(1, (pd$sizes[j] + nu0) / 2), 0)
    P <- p_block(pd$s, NULL)$P; Beta <- bb$Beta
    if (i > n0) {
      g <- i - n0
      betam[g, ] <- c(Beta); s2m[g, ] <- s2
      pcapm[g, ] <- c(t(cbind(diag(P)[-r], P[cbind(seq_len(r - 1), seq_len(r - 1) + 1)])))
      Psum <- Psum + pd$Ps
      for (j in seq_len(r - 1)) taum[pd$ends[j], j] <- taum[pd$ends[j], j] + 1
      nu1m[g, ] <- pd$sizes + nu0; d1m[g, ] <- ssr + d0
    }
  }
  Betast <- matrix(colMeans(betam), k, r); s2st <- colMeans(s2m)
  Pst <- diag(r); pmean <- colMeans(pcapm)
  for (j in seq_len(r - 1)) { Pst[j, j] <- pmean[2 * j - 1]; Pst[j, j + 1] <- pmean[2 * j] }
  # the variance ordinate from the full conditionals of the main run
  lx <- rowSums(matrix(vapply(seq_len(r), function(j) lig(s2st[j], nu1m[, j] / 2, d1m[, j] / 2),
                              numeric(m)), m, r))
  avg <- function(l) { w <- exp(l - max(l)); list(v = max(l) + log(mean(w)), w = w) }
  # first reduced run: variances at s2st
  lb <- numeric(m)
  for (i in seq_len(m)) {
    pd <- path_draw(cp_filter(y, X, Beta, s2st, P)$F, P)
    bb <- beta_block(pd$s, s2st, Betast); lb[i] <- bb$ord
    P <- p_block(pd$s, NULL)$P; Beta <- bb$Beta
  }
  # second reduced run: coefficients and variances at the evaluation point
  lp <- numeric(m)
  for (i in seq_len(m)) {
    pd <- path_draw(cp_filter(y, X, Betast, s2st, P)$F, P)
    pb <- p_block(pd$s, Pst); lp[i] <- pb$ord; P <- pb$P
  }
  a2 <- avg(lx); ab <- avg(lb); ap <- avg(lp)
  out <- list(betam = betam, Betast = Betast, s2m = s2m, s2st = matrix(s2st),
              pcapm = pcapm, Pst = Pst, Ps = Psum / m, taust = taum / m,
              loglik = cp_filter(y, X, Betast, s2st, Pst)$loglik,
              priorbeta = sum(vapply(seq_len(r), function(j) lnorm_prec(Betast[, j], b0, B0inv), 0)),
              priors2 = sum(lig(s2st, nu0 / 2, d0 / 2)),
              priorp = sum(vapply(seq_len(r - 1), function(j)
                dbeta(Pst[j, j], P0[j, j], P0[j, j + 1], log = TRUE), 0)),
              postbeta = ab$v, posts2 = a2$v, postp = ap$v)
  out$logmarg <- with(out, loglik + priorbeta + priors2 + priorp - posts2 - postbeta - postp)
  out$nse <- nse_ref3(rbind(a2$w, ab$w, ap$w), 20)
  out
}

# Delta-method standard error of the sum of the logs of the row means of W,
# with Bartlett weights, written out from its definition.
nse_ref3 <- function(W, L) {
  G <- ncol(W); C <- W - rowMeans(W)
  V <- C %*% t(C) / G
  for (j in seq_len(L)) {
    Gj <- C[, (j + 1):G, drop = FALSE] %*% t(C[, 1:(G - j), drop = FALSE]) / G
    V <- V + (1 - j / (L + 1)) * (Gj + t(Gj))
  }
  a <- 1 / rowMeans(W)
  sqrt(drop(t(a) %*% (V / G) %*% a))
}

cp_names <- c("betam", "Betast", "s2m", "s2st", "pcapm", "Pst", "Ps", "taust", "loglik",
              "priorbeta", "priors2", "priorp", "postbeta", "posts2", "postp", "logmarg", "nse")

test_that("the result is the 17-element list with its shapes, r = 1 included", {
  for (r in 1:3) {
    set.seed(3)
    res <- zcall("gaussregchange_", y, X, r, b0, B0, 0.5, 0.5, cp_P0(r), 0, 2L, 21L)
    expect_identical(names(res), cp_names)
    shapes <- list(betam = c(21L, 2L * r), Betast = c(2L, r), s2m = c(21L, r), s2st = c(r, 1L),
                   pcapm = c(21L, 2L * (r - 1L)), Pst = c(r, r), Ps = c(15L, r),
                   taust = c(15L, r - 1L))
    for (nm in names(shapes)) expect_identical(dim(res[[nm]]), shapes[[nm]], info = paste(nm, r))
    for (nm in cp_names[9:17]) {
      expect_true(is.double(res[[nm]]) && length(res[[nm]]) == 1 && is.finite(res[[nm]]),
                  info = paste(nm, r))
    }
    expect_identical(res$logmarg, with(res, loglik + priorbeta + priors2 + priorp - posts2 -
                                            postbeta - postp))
    expect_equal(rowSums(res$Ps), rep(1, 15), tolerance = 1e-12)
    expect_equal(colSums(res$taust), rep(1, r - 1))
    if (r == 1) expect_identical(c(res$priorp, res$postp), c(0, 0))
  }
})

test_that("the chain equals the same chain written in R, draw for draw", {
  for (cs in list(list(r = 2L, n0 = 3L, m = 25L), list(r = 3L, n0 = 0L, m = 22L),
                  list(r = 1L, n0 = 2L, m = 21L))) {
    set.seed(11)
    res <- zcall("gaussregchange_", y, X, cs$r, b0, B0, 0.4, 0.3, cp_P0(cs$r), 0, cs$n0, cs$m)
    after <- runif(1)
    set.seed(11)
    ref <- cp_ref(y, X, cs$r, b0, B0, 0.4, 0.3, cp_P0(cs$r), cs$n0, cs$m)
    expect_identical(runif(1), after)
    expect_equal(res, ref, tolerance = 1e-10, info = paste("r =", cs$r))
  }
})

# log p(y, s_n = r) of a two-regressor model: every placement of the r - 1
# breaks enumerated, with the path prior integrated over the Beta priors of
# the staying probabilities; in each regime the coefficients integrated
# analytically (y_j given s2 is N(X_j b0, s2 I + X_j B0 X_j')) and log s2 by
# the trapezoidal rule on a fine grid.
cp_exact <- function(y, X, r, b0, B0, s2mean, s2sd, P0, grid = seq(-14, 8, by = 0.002)) {
  n <- length(y); k <- ncol(X); stopifnot(k == 2)
  a <- s2mean^2 / s2sd^2 + 2; sc <- (a - 1) * s2mean
  B0inv <- solve(B0); ldB0 <- determinant(B0)$modulus
  s2 <- exp(grid); h <- grid[2] - grid[1]
  lprior <- a * log(sc) - lgamma(a) - (a + 1) * grid - sc / s2 + grid  # density of log s2
  seg <- matrix(-Inf, n, n)
  for (u in 1:n) for (w in u:n) {
    Xs <- X[u:w, , drop = FALSE]; rs <- y[u:w] - drop(Xs %*% b0); nj <- w - u + 1
    A <- crossprod(Xs); v <- drop(crossprod(Xs, rs))
    # M = s2 B0^-1 + X'X, by hand for every grid point at once
    M11 <- s2 * B0inv[1, 1] + A[1, 1]; M22 <- s2 * B0inv[2, 2] + A[2, 2]
    M12 <- s2 * B0inv[1, 2] + A[1, 2]; det <- M11 * M22 - M12^2
    quad <- (sum(rs^2) - (M22 * v[1]^2 - 2 * M12 * v[1] * v[2] + M11 * v[2]^2) / det) / s2
    lf <- -nj / 2 * log(2 * pi) - ((nj - k) * grid + ldB0 + log(det)) / 2 - quad / 2 + lprior
    mx <- max(lf); wt <- exp(lf - mx)
    seg[u, w] <- mx + log(h * (sum(wt) - (wt[1] + wt[length(wt)]) / 2))
  }
  lpath <- function(ends) {
    starts <- c(1, head(ends, -1) + 1); sizes <- ends - starts + 1
    sum(seg[cbind(starts, ends)]) + sum(vapply(seq_len(r - 1), function(j)
      lbeta(P0[j, j] + sizes[j] - 1, P0[j, j + 1] + 1) - lbeta(P0[j, j], P0[j, j + 1]), 0))
  }
  if (r == 1) return(seg[1, n])
  l <- apply(combn(n - 1, r - 1), 2, function(b) lpath(c(b, n)))
  max(l) + log(sum(exp(l - max(l))))
}

# The likelihood at the evaluation point is not conditioned on ending in
# regime r while the posterior ordinates are, so logmarg estimates
# log p(y, s_n = r) - log F[n, r], F filtered at the evaluation point. In these
# data -log F[n, r] is below 0.02: far below the Monte Carlo error.
test_that("logmarg agrees with the enumerated and integrated value for r = 1, 2, 3", {
  set.seed(23); n <- 40; Xs <- cbind(1, rnorm(n))
  ys <- drop(Xs %*% c(1, 0.5)) + c(rep(0, 24), rep(1.5, 16)) + rnorm(n, sd = 0.6)
  for (r in 1:3) {
    exact <- cp_exact(ys, Xs, r, b0, B0, 0.5, 0.5, cp_P0(r))
    set.seed(5)
    res <- zcall("gaussregchange_", ys, Xs, r, b0, B0, 0.5, 0.5, cp_P0(r), 0, 500L, 5000L)
    lF <- log(cp_filter(ys, Xs, res$Betast, res$s2st, res$Pst)$F[n, r])
    expect_lt(-lF, 0.02)
    expect_lt(abs(res$logmarg - (exact - lF)), 4 * res$nse + 0.01, label = paste("r =", r))
  }
})

test_that("a clear break gives a finite logmarg, the break where it is, and two regimes", {
  # a level shift of 4 with noise sd 0.1: 40 standard deviations, far beyond
  # what a filter scaled by one regime's density survives
  set.seed(31); n <- 40; Xs <- cbind(1, rnorm(n))
  ys <- drop(Xs %*% c(1, 0.5)) + c(rep(0, 20), rep(4, 20)) + rnorm(n, sd = 0.1)
  lm <- exact <- numeric(3)
  for (r in 1:3) {
    set.seed(8)
    res <- zcall("gaussregchange_", ys, Xs, r, b0, diag(c(25, 25)), 0.05, 0.05, cp_P0(r), 0,
                 300L, 3000L)
    expect_true(all(is.finite(unlist(res))), label = paste("r =", r))
    exact[r] <- cp_exact(ys, Xs, r, b0, diag(c(25, 25)), 0.05, 0.05, cp_P0(r))
    lF <- log(cp_filter(ys, Xs, res$Betast, res$s2st, res$Pst)$F[n, r])
    expect_lt(abs(res$logmarg - (exact[r] - lF)), 4 * res$nse + 0.01, label = paste("r =", r))
    lm[r] <- res$logmarg
    if (r == 2) {
      expect_gt(res$taust[20, 1], 0.99)
      expect_equal(res$Betast[1, ], c(1, 5), tolerance = 0.05)
    }
  }
  expect_identical(which.max(lm), 2L)
  expect_identical(which.max(exact), 2L)
})

cp_cell <- function(x) ifelse(x == 0, sprintf("%9s", "0"), sprintf("%9.4f", x))
cp_lines <- function(M) apply(matrix(cp_cell(M), nrow(M)), 1, paste, collapse = "")

test_that("progress blocks and stage messages are printed as written", {
  call <- "set.seed(11); invisible(.Call('_zuk_gaussregchange_', y, X, 2L, c(0, 0), diag(c(4, 4)),
    0.4, 0.3, matrix(c(8, 0, 2, 1), 2), %s, 2L, 21L, PACKAGE = 'zuk'))"
  lines <- run_r(c("library(zuk)", cp_data, sprintf(call, "10")))
  set.seed(11)
  # every iteration's state: the reference chain with n0 = 0
  ref <- cp_ref(y, X, 2L, b0, B0, 0.4, 0.3, cp_P0(2), 0L, 23L)
  block <- function(g) {
    P <- diag(2); P[1, ] <- ref$pcapm[g, ]
    c(paste("this is g", g), "this is Beta", cp_lines(matrix(ref$betam[g, ], 2)), "",
      "this is s2", cp_lines(matrix(ref$s2m[g, ])), "", "this is P", cp_lines(P), "",
      "****************")
  }
  reduced <- function(which) unlist(lapply(c(10, 20), function(g)
    c(paste0("this is g in ", which, " reduced run ", g), "****************")))
  expected <- c(" starting MCMC iterations ... ", block(10), block(20),
                " finished MCMC iterations ... ", " starting reduced runs ... ",
                reduced("first"), reduced("second"), " finished reduced runs ... ",
                " computations finished ... ", " preparing output ... ")
  expect_identical(lines, expected)
  quiet <- run_r(c("library(zuk)", cp_data, sprintf(call, "0")))
  expect_identical(quiet, expected[!grepl("this is|^ *-?[0-9]|^\\*|^$", expected)])
})

test_that("bad arguments give R errors before anything runs, and R carries on", {
  P03 <- cp_P0(3)
  cases <- list(
    list(nregimes = 0L, msg = "nregimes must be at least 1 (got 0)"),
    list(nregimes = NA_integer_, msg = "nregimes must not be NA"),
    list(nregimes = 16L, P0 = diag(16), msg = "nregimes must not exceed the number of observations (16 regimes, 15 observations)"),
    list(n0 = -1L, msg = "n0 must not be negative"),
    list(m = 20L, msg = paste("m must be at least 21: the numerical standard error takes",
                              "autocovariances at 20 lags (got 20)")),
    list(y = replace(y, 3, NA), msg = "y must not contain missing"),
    list(X = replace(X, 5, Inf), msg = "X must not contain missing"),
    list(b0 = c(0, NaN), msg = "b0 must not contain missing"),
    list(B0 = diag(c(4, NA)), msg = "B0 must not contain missing"),
    list(s2mean = 0, msg = "s2mean must be positive and finite"),
    list(s2sd = Inf, msg = "s2sd must be positive and finite"),
    list(P0 = diag(2), msg = "P0 must be at least 3 x 3"),
    list(P0 = replace(P03, 4, NA), msg = "P0[1, 1] and P0[1, 2] must be positive and finite (got 8 and NA)"),
    list(P0 = replace(P03, 8, 0), msg = "P0[2, 2] and P0[2, 3] must be positive and finite (got 8 and 0)"),
    list(X = X[-1, ], msg = "X must have one row per element of y (14 rows, 15 elements)"),
    list(b0 = c(0, 0, 0), msg = "b0 must have 2 elements and B0 must be 2 x 2"),
    list(B0 = matrix(1, 2, 2), msg = "B0 must be a symmetric positive definite prior covariance"),
    list(B0 = diag(c(4, -1)), msg = "B0 must be a symmetric positive definite prior covariance"),
    list(B0 = matrix(c(4, 1, 0, 4), 2), msg = "B0 must be a symmetric positive definite prior covariance")
  )
  base <- list(y = y, X = X, nregimes = 3L, b0 = b0, B0 = B0, s2mean = 0.4, s2sd = 0.3,
               P0 = P03, printevery = 1, n0 = 2L, m = 30L)
  arglists <- lapply(cases, function(cs) unname(modifyList(base, cs[names(cs) != "msg"])))
  # in a separate process, to see that nothing was printed before the error
  out <- run_r(c("library(zuk)", paste("arglists <-", paste(deparse(arglists), collapse = "\n")),
                 "for (a in arglists) tryCatch(do.call(.Call, c('_zuk_gaussregchange_', a, PACKAGE = 'zuk')),",
                 "  error = function(e) cat('ERROR:', conditionMessage(e), '\\n'))"))
  expect_length(out, length(cases))
  for (i in seq_along(cases)) {
    expect_match(out[i], paste("ERROR:", cases[[i]]$msg), fixed = TRUE)
    # and R carries on: the same error in this process
    cond <- do.call(zcondition, c("gaussregchange_", arglists[[i]]))
    expect_match(conditionMessage(cond), cases[[i]]$msg, fixed = TRUE)
  }
  expect_length(do.call(zcall, c("gaussregchange_", unname(modifyList(base, list(printevery = 0)))))$nse, 1)
})
