# Random-coefficient panel model y_i = X_i beta + W_i b_i + e_i: random-effect
# draws against their definition from the same stream and against the
# conditional moments of the joint normal, the marginal log-likelihood against
# multivariate normal densities written in R, its unconstrained form under a
# maximiser, the coefficient full conditional against direct generalised least
# squares, and a complete Gibbs loop written in R from the routines.

# Stacked panel data: rows of individual i follow those of individual i - 1.
simpanel <- function(Tn, beta, D, s2, seed) {
  set.seed(seed)
  N <- sum(Tn); k <- length(beta); q <- nrow(D)
  X <- cbind(1, matrix(rnorm(N * (k - 1)), N))
  W <- cbind(1, matrix(rnorm(N * (q - 1)), N))[, seq_len(q), drop = FALSE]
  id <- rep(seq_along(Tn), Tn)
  b <- t(chol(D)) %*% matrix(rnorm(q * length(Tn)), q)
  y <- c(X %*% beta) + rowSums(W * t(b[, id, drop = FALSE])) + rnorm(N, sd = sqrt(s2))
  list(y = y, X = X, W = W, Tn = as.integer(Tn), id = id, n = length(Tn),
       k = k, q = q, b = b)
}

rows_of <- function(p, i) which(p$id == i)

# log N(y | mu, V) written out, V a covariance
ldmvn <- function(y, mu, V) {
  R <- chol(V)
  z <- backsolve(R, y - mu, transpose = TRUE)
  -0.5 * length(y) * log(2 * pi) - sum(log(diag(R))) - 0.5 * sum(z^2)
}

p <- simpanel(c(3, 4, 2, 5, 3), beta = c(1, -0.5), D = matrix(c(1, 0.3, 0.3, 0.5), 2),
              s2 = 0.4, seed = 41)
beta <- c(0.8, -0.4); s2 <- 0.6
Dinv <- solve(matrix(c(0.9, 0.2, 0.2, 0.6), 2))

# The definition: b_i = m_i + backsolve(chol(A_i), z_i), z_i ~ N(0, I_q).
bidef <- function(p, beta, s2i, Dinv) {
  r <- p$y - c(p$X %*% beta)
  Br <- matrix(0, p$q, p$n); Wb <- numeric(sum(p$Tn))
  for (i in seq_len(p$n)) {
    j <- rows_of(p, i); Wi <- p$W[j, , drop = FALSE]
    A <- Dinv + crossprod(Wi) / s2i[i]
    m <- solve(A, crossprod(Wi, r[j]) / s2i[i])
    Br[, i] <- m + backsolve(chol(A), rnorm(p$q))
    Wb[j] <- Wi %*% Br[, i]
  }
  list(Br = Br, Wb = Wb)
}

test_that("bipanelgen and bihetpanelgen draw by their definition from R's stream", {
  set.seed(7)
  g <- zcall("bipanelgen", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, beta, s2, Dinv)
  after <- runif(1)
  expect_named(g, c("Br", "Wb"))
  expect_equal(dim(g$Br), c(2L, 5L))
  expect_equal(dim(g$Wb), c(17L, 1L))
  set.seed(7)
  d <- bidef(p, beta, rep(s2, p$n), Dinv)
  expect_equal(g$Br, d$Br, tolerance = 1e-10)
  expect_equal(c(g$Wb), d$Wb, tolerance = 1e-10)
  expect_identical(runif(1), after)

  # equal variances: the same draws as the common-variance routine
  set.seed(7)
  h <- zcall("bihetpanelgen", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, beta, rep(s2, p$n), Dinv)
  expect_identical(h, g)
  s2i <- c(0.3, 0.6, 1.1, 0.5, 2)
  set.seed(8)
  h <- zcall("bihetpanelgen", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, beta, s2i, Dinv)
  set.seed(8)
  d <- bidef(p, beta, s2i, Dinv)
  expect_equal(h$Br, d$Br, tolerance = 1e-10)
  expect_equal(c(h$Wb), d$Wb, tolerance = 1e-10)
})

test_that("random-effect draws have the conditional moments of the joint normal", {
  # b_1 | y_1 has mean D W' V^-1 (y - X beta) and covariance D - D W' V^-1 W D
  D <- solve(Dinv)
  j <- rows_of(p, 1); Wi <- p$W[j, ]
  V <- s2 * diag(length(j)) + Wi %*% D %*% t(Wi)
  m <- D %*% t(Wi) %*% solve(V, p$y[j] - p$X[j, ] %*% beta)
  C <- D - D %*% t(Wi) %*% solve(V, Wi %*% D)
  M <- 3000
  set.seed(9)
  b1 <- t(replicate(M, zcall("bipanelgen", p$y, 1L, p$X, p$k, p$W, p$q, p$Tn,
                             beta, s2, Dinv)$Br[, 1]))
  expect_true(all(abs(colMeans(b1) - m) < 4 * sqrt(diag(C) / M)))
  expect_true(all(abs(apply(b1, 2, var) - diag(C)) < 4 * diag(C) * sqrt(2 / M)))
  # correlation: standard error about (1 - rho^2)/sqrt(M)
  rho <- C[1, 2] / sqrt(C[1, 1] * C[2, 2])
  expect_lt(abs(cor(b1)[1, 2] - rho), 4 * (1 - rho^2) / sqrt(M))
})

test_that("with no random-effect regressors the draws come from N(0, D)", {
  W0 <- matrix(0, nrow(p$W), 2)
  set.seed(10)
  g <- zcall("bipanelgen", p$y, p$n, p$X, p$k, W0, 2L, p$Tn, beta, s2, Dinv)
  set.seed(10)
  z <- matrix(rnorm(10), 2)
  expect_equal(g$Br, backsolve(chol(Dinv), z), tolerance = 1e-12)
  expect_true(all(g$Wb == 0))
})

test_that("bipanelgen sizes Wb by all of T and visits only the first n individuals", {
  y <- rnorm(5); X <- cbind(1, rnorm(5)); W <- matrix(rnorm(5))
  g <- zcall("bipanelgen", y, 1L, X, 2L, W, 1L, c(2L, 3L), c(0, 1), 1, matrix(1))
  expect_equal(dim(g$Br), c(1L, 1L))
  expect_equal(dim(g$Wb), c(5L, 1L))
  expect_identical(c(g$Wb[3:5]), c(0, 0, 0))
  expect_equal(c(g$Wb[1:2]), W[1:2] * g$Br[1, 1])
})

test_that("group sizes that overrun the data give an R error, never a read beyond it", {
  b <- function(Tn, n = length(Tn), s2v = s2, het = FALSE)
    zcondition(if (het) "bihetpanelgen" else "bipanelgen",
               p$y, n, p$X, p$k, p$W, p$q, as.integer(Tn), beta, s2v, Dinv)
  bounds <- "indices out of bounds or incorrectly used"
  expect_identical(conditionMessage(b(c(3, 4, 2, 5, 4))),        # one row too many
                   "T: group sizes sum to 18, not to a number of rows of the data (17)")
  expect_match(conditionMessage(b(c(3, 0, 2, 5, 3))), bounds)   # an empty group
  expect_match(conditionMessage(b(c(3, -2, 2, 5, 3))), bounds)
  expect_match(conditionMessage(b(c(0, 4, 2, 5, 3))), bounds)
  expect_identical(conditionMessage(b(c(3, 4, 2, 5, 3), n = 6)),
                   "n must not exceed the number of entries of T (5), not 6")
  expect_match(conditionMessage(b(c(3, 4, 2, 5, 3), s2v = rep(1, 4), het = TRUE)),
               "index out of bounds")
  expect_match(conditionMessage(b(c(3, 4, -20), n = 2)), "sum to -13")
  expect_match(conditionMessage(b(c(3, 4), n = -1)), "n must not be negative")
  long <- c(3L, 4L, 2L, 5L, 9L)
  expect_error(zcall("likpanelg", p$y, p$n, p$X, p$k, p$W, p$q, long, beta, s2, Dinv), bounds)
  expect_error(zcall("betapanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, long, s2, Dinv,
                     matrix(0, 2, 1), diag(2)), bounds)
})

test_that("y, X and W that do not share their rows are refused by name, in every panel routine", {
  # p's 17 rows; a y one longer than X and W was once read only as far as T
  # reached, its last element left out without a word
  theta <- c(beta, log(s2), 0, 0, 0)
  call <- function(r, d) switch(r,
    bipanelgen = list(d$y, p$n, d$X, p$k, d$W, p$q, p$Tn, beta, s2, Dinv),
    bihetpanelgen = list(d$y, p$n, d$X, p$k, d$W, p$q, p$Tn, beta, rep(s2, p$n), Dinv),
    likpanelg = list(d$y, p$n, d$X, p$k, d$W, p$q, p$Tn, beta, s2, Dinv),
    likpanelgformax = list(theta, d$y, p$n, d$X, p$k, d$W, p$q, p$Tn),
    betapanelupdate = list(d$y, p$n, d$X, p$k, d$W, p$q, p$Tn, s2, Dinv, matrix(0, 2, 1), diag(2)),
    betahetpanelupdate = list(d$y, p$n, d$X, p$k, d$W, p$q, p$Tn, rep(s2, p$n), Dinv,
                              matrix(0, 2, 1), diag(2)))
  cases <- list(
    list(y = c(p$y, 1), msg = "X must be 18 x 2 (one row per element of y), not 17 x 2"),
    list(y = p$y[-17], msg = "X must be 16 x 2 (one row per element of y), not 17 x 2"),
    list(X = p$X[-17, ], msg = "X must be 17 x 2 (one row per element of y), not 16 x 2"),
    list(W = rbind(p$W, 1), msg = "W must be 17 x 2 (one row per element of y), not 18 x 2"),
    list(W = p$W[-1, ], msg = "W must be 17 x 2 (one row per element of y), not 16 x 2"))
  for (r in c("bipanelgen", "bihetpanelgen", "likpanelg", "likpanelgformax", "betapanelupdate",
              "betahetpanelupdate")) {
    expect_null(do.call(zcondition, c(r, call(r, p))), info = r)
    for (cs in cases) {
      d <- p; d[names(cs)[1]] <- cs[1]
      set.seed(7)
      e <- do.call(zcondition, c(r, call(r, d)))
      after <- runif(1)
      set.seed(7)
      expect_identical(runif(1), after, info = r)
      expect_identical(conditionMessage(e), cs$msg, info = r)
    }
  }
})

test_that("likpanelg is the sum of the units' marginal normal log densities", {
  D <- solve(Dinv)
  ref <- sum(sapply(seq_len(p$n), function(i) {
    j <- rows_of(p, i); Wi <- p$W[j, , drop = FALSE]
    ldmvn(p$y[j], c(p$X[j, ] %*% beta), s2 * diag(length(j)) + Wi %*% D %*% t(Wi))
  }))
  ll <- zcall("likpanelg", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, beta, s2, Dinv)
  expect_equal(ll, ref, tolerance = 1e-10)
  # the stacked vector is one normal with block-diagonal covariance
  V <- matrix(0, 17, 17)
  for (i in seq_len(p$n)) {
    j <- rows_of(p, i); V[j, j] <- s2 * diag(length(j)) + p$W[j, ] %*% D %*% t(p$W[j, ])
  }
  expect_equal(ll, ldmvn(p$y, c(p$X %*% beta), V), tolerance = 1e-10)
  # no individual: 0 without reading the data
  expect_identical(zcall("likpanelg", numeric(0), 0L, matrix(0, 0, 0), 2L,
                         matrix(0, 0, 0), 2L, integer(0), numeric(0), 1, matrix(0, 0, 0)), 0)
  # a random intercept: s2 I + tau2 1 1'
  tau2 <- 0.8
  ri <- zcall("likpanelg", p$y, p$n, p$X, p$k, matrix(1, 17, 1), 1L, p$Tn, beta, s2,
              matrix(1 / tau2))
  expect_equal(ri, sum(sapply(seq_len(p$n), function(i) {
    j <- rows_of(p, i)
    ldmvn(p$y[j], c(p$X[j, ] %*% beta), s2 * diag(length(j)) + tau2)
  })), tolerance = 1e-10)
})

test_that("likpanelgformax equals likpanelg at the mapped parameters", {
  theta <- c(0.7, -0.3, log(0.5), log(0.9), 0.4, log(0.6))
  L <- matrix(c(0.9, 0.4, 0, 0.6), 2)
  expect_equal(zcall("likpanelgformax", theta, p$y, p$n, p$X, p$k, p$W, p$q, p$Tn),
               zcall("likpanelg", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, theta[1:2], 0.5,
                     solve(L %*% t(L))), tolerance = 1e-12)
  # surplus elements are ignored; no individual gives 0
  expect_identical(zcall("likpanelgformax", c(theta, 5), p$y, p$n, p$X, p$k, p$W, p$q, p$Tn),
                   zcall("likpanelgformax", theta, p$y, p$n, p$X, p$k, p$W, p$q, p$Tn))
  expect_identical(zcall("likpanelgformax", theta, p$y, 0L, p$X, p$k, p$W, p$q, p$Tn), 0)
  expect_error(zcall("likpanelgformax", theta[1:5], p$y, p$n, p$X, p$k, p$W, p$q, p$Tn),
               "Col::rows\\(\\): indices out of bounds")
  expect_error(zcall("likpanelgformax", theta[1:2], p$y, p$n, p$X, p$k, p$W, p$q, p$Tn),
               "index out of bounds")
  expect_error(zcall("likpanelgformax", theta, p$y, p$n, p$X, 0L, p$W, p$q, p$Tn),
               "Col::rows\\(\\): indices out of bounds")
})

test_that("maximising likpanelgformax finds the maximum-likelihood random-intercept fit", {
  ri <- simpanel(rep(c(4, 5, 6), 10), beta = c(2, 1), D = matrix(0.8), s2 = 0.5, seed = 42)
  f <- function(th) -zcall("likpanelgformax", th, ri$y, ri$n, ri$X, ri$k, ri$W, 1L, ri$Tn)
  fit <- optim(c(0, 0, 0, 0), f, method = "BFGS", control = list(reltol = 1e-12))
  # the reference: the marginal likelihood in R, in (beta, log s2, log tau2),
  # with the variance of each unit's mean and deviations in closed form
  g <- function(par) {
    b <- par[1:2]; s2 <- exp(par[3]); tau2 <- exp(par[4])
    -sum(sapply(seq_len(ri$n), function(i) {
      j <- rows_of(ri, i); e <- ri$y[j] - c(ri$X[j, ] %*% b); Ti <- length(j)
      lam <- s2 + Ti * tau2
      -0.5 * (Ti * log(2 * pi) + (Ti - 1) * log(s2) + log(lam) +
                (sum(e^2) - tau2 * sum(e)^2 / lam) / s2)
    }))
  }
  ref <- optim(c(0, 0, 0, 0), g, method = "BFGS", control = list(reltol = 1e-12))
  expect_equal(fit$value, ref$value, tolerance = 1e-6)
  expect_equal(fit$par[1:2], ref$par[1:2], tolerance = 1e-3)
  expect_equal(exp(fit$par[3]), exp(ref$par[3]), tolerance = 1e-3)
  expect_equal(exp(2 * fit$par[4]), exp(ref$par[4]), tolerance = 1e-3)
  # and that fit is near the truth that generated the data
  expect_lt(max(abs(fit$par[1:2] - c(2, 1))), 0.5)
})

# sum_i X_i' V_i^-1 X_i and sum_i X_i' V_i^-1 y_i from the covariance V_i itself
gls <- function(p, n, W, s2i, Dinv, B0ib0, B0inv) {
  D <- solve(Dinv)
  Binv <- B0inv; r <- B0ib0
  for (i in seq_len(n)) {
    j <- rows_of(p, i); Wi <- W[j, , drop = FALSE]; Xi <- p$X[j, , drop = FALSE]
    Vinv <- solve(s2i[i] * diag(length(j)) + Wi %*% D %*% t(Wi))
    Binv <- Binv + t(Xi) %*% Vinv %*% Xi
    r <- r + t(Xi) %*% Vinv %*% p$y[j]
  }
  list(bhat = solve(Binv, r), Binv = Binv, Lp = chol(Binv))
}

B0inv <- diag(c(0.1, 0.2)); B0ib0 <- B0inv %*% c(1, -1)

test_that("betapanelupdate is direct generalised least squares with the prior", {
  u <- zcall("betapanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, s2, Dinv, B0ib0, B0inv)
  expect_named(u, c("bhat", "Binv", "Lp"))
  expect_equal(dim(u$bhat), c(2L, 1L))
  expect_equal(u, gls(p, p$n, p$W, rep(s2, p$n), Dinv, B0ib0, B0inv), tolerance = 1e-10)
  expect_equal(crossprod(u$Lp), u$Binv, tolerance = 1e-12)
  expect_true(all(u$Lp[lower.tri(u$Lp)] == 0))

  # equal variances: the common-variance list exactly; unequal ones: GLS
  h <- zcall("betahetpanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, rep(s2, p$n), Dinv,
             B0ib0, B0inv)
  expect_identical(h, u)
  s2i <- c(0.3, 0.6, 1.1, 0.5, 2)
  h <- zcall("betahetpanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, s2i, Dinv, B0ib0, B0inv)
  expect_equal(h, gls(p, p$n, p$W, s2i, Dinv, B0ib0, B0inv), tolerance = 1e-10)

  # the first n individuals only; none leaves the prior
  u3 <- zcall("betapanelupdate", p$y, 3L, p$X, p$k, p$W, p$q, p$Tn, s2, Dinv, B0ib0, B0inv)
  expect_equal(u3, gls(p, 3, p$W, rep(s2, 3), Dinv, B0ib0, B0inv), tolerance = 1e-10)
  u0 <- zcall("betapanelupdate", p$y, 0L, p$X, p$k, p$W, p$q, p$Tn, s2, Dinv, B0ib0, B0inv)
  expect_equal(u0, list(bhat = matrix(c(1, -1)), Binv = B0inv, Lp = chol(B0inv)),
               tolerance = 1e-14)
})

test_that("without random-effect regressors betapanelupdate is the Gaussian regression update", {
  u <- zcall("betapanelupdate", p$y, p$n, p$X, p$k, matrix(0, 17, 2), p$q, p$Tn, s2, Dinv,
             B0ib0, B0inv)
  Binv <- B0inv + crossprod(p$X) / s2
  expect_equal(u$Binv, Binv, tolerance = 1e-12)
  expect_equal(u$bhat, solve(Binv, B0ib0 + crossprod(p$X, p$y) / s2), tolerance = 1e-12)
})

test_that("betapanelupdate reports a k that is not the number of regressors", {
  expect_error(zcall("betapanelupdate", p$y, p$n, p$X, 3L, p$W, p$q, p$Tn, s2, Dinv,
                     B0ib0, B0inv), "k must equal the number of columns of X (2), not 3",
               fixed = TRUE)
  expect_error(zcall("betahetpanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, rep(s2, 4),
                     Dinv, B0ib0, B0inv), "index out of bounds")
  expect_error(zcall("betapanelupdate", p$y, p$n, p$X, p$k, p$W, p$q, p$Tn, s2, diag(3),
                     B0ib0, B0inv), "addition")
})

test_that("a Gibbs loop from the routines recovers the coefficients and D", {
  beta0 <- c(1, -0.5); D0 <- matrix(c(1, 0.3, 0.3, 0.5), 2); s20 <- 0.5
  g <- simpanel(rep(6, 80), beta0, D0, s20, seed = 43)
  N <- length(g$y)
  # priors: beta ~ N(0, 100 I), s2 ~ IG(nu0/2, d0/2), Dinv ~ Wishart(rho0, R0)
  B0inv <- diag(0.01, 2); B0ib0 <- matrix(0, 2, 1)
  nu0 <- 4; d0 <- 2; rho0 <- 5; R0inv <- diag(rho0, 2)
  s2 <- 1; Dinv <- diag(2); m <- 700; burn <- 100
  keep <- matrix(0, m, 6)
  set.seed(44)
  for (it in seq_len(burn + m)) {
    u <- zcall("betapanelupdate", g$y, g$n, g$X, g$k, g$W, g$q, g$Tn, s2, Dinv, B0ib0, B0inv)
    beta <- c(zcall("rmvn", c(u$bhat), u$Lp))
    r <- zcall("bipanelgen", g$y, g$n, g$X, g$k, g$W, g$q, g$Tn, beta, s2, Dinv)
    e <- g$y - c(g$X %*% beta) - c(r$Wb)
    s2 <- 1 / rgamma(1, (nu0 + N) / 2, rate = (d0 + sum(e^2)) / 2)
    Dinv <- rWishart(1, rho0 + g$n, solve(R0inv + tcrossprod(r$Br)))[, , 1]
    if (it > burn) {
      D <- solve(Dinv)
      keep[it - burn, ] <- c(beta, s2, D[1, 1], D[2, 1], D[2, 2])
    }
  }
  truth <- c(beta0, s20, D0[1, 1], D0[2, 1], D0[2, 2])
  # the truth lies within 4 posterior standard deviations of the posterior mean
  z <- (colMeans(keep) - truth) / apply(keep, 2, sd)
  expect_true(all(abs(z) < 4), info = paste(round(z, 2), collapse = " "))
})
