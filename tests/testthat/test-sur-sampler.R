# The Gaussian SUR sampler against the same chain written in R, a numerical
# integral of its marginal likelihood, the Gaussian regression sampler and
# simulated data.

# ---- the model in R ----------------------------------------------------------
# vech_r, vech1_r, xpnd_r, rwish_r and ldwish_r (helper-wishart.R); ref_rmvn1,
# ref_ldmvn1 and ref_margnse (helper-tprior.R)

# The chain of the sampler, block by block, with its marginal likelihood.
gausssure_r <- function(y, n, X, b0, B0, nu0, Omega0, n0, m) {
  d <- length(y) / n
  B0inv <- solve(B0)
  R0 <- solve((nu0 - d - 1) * Omega0)
  R0inv <- solve(R0)
  cond <- function(Oi) {
    W <- kronecker(diag(n), Oi)
    P <- B0inv + t(X) %*% W %*% X
    list(P = P, mean = drop(solve(P, B0inv %*% b0 + t(X) %*% W %*% y)))
  }
  Ominv <- rwish_r(nu0, R0)
  betam <- ominvm <- omegam <- corrm <- Sm <- NULL
  for (g in seq_len(n0 + m)) {
    cc <- cond(Ominv)
    beta <- ref_rmvn1(cc$mean, cc$P)
    E <- matrix(y - X %*% beta, d)
    S <- E %*% t(E)
    Ominv <- rwish_r(n + nu0, solve(R0inv + S))
    Omega <- solve(Ominv)
    if (g > n0) {
      betam <- cbind(betam, beta)
      ominvm <- cbind(ominvm, vech_r(Ominv))
      omegam <- cbind(omegam, vech_r(Omega))
      corrm <- cbind(corrm, vech1_r(cov2cor(Omega)))
      Sm <- cbind(Sm, vech_r(S))
    }
  }
  betastar <- apply(betam, 1, median)
  Oistar <- xpnd_r(apply(ominvm, 1, median))
  lw <- apply(Sm, 2, function(s) ldwish_r(Oistar, R0inv + xpnd_r(s), n + nu0))
  w <- exp(lw - max(lw))
  postomegainv <- max(lw) + log(mean(w))
  cc <- cond(Oistar)
  postbeta <- ref_ldmvn1(betastar, cc$mean, cc$P)
  E <- matrix(y - X %*% betastar, d)
  Omstar <- solve(Oistar)
  loglik <- -n * d / 2 * log(2 * pi) - n / 2 * log(det(Omstar)) -
    sum(E * (Oistar %*% E)) / 2
  priorbeta <- ref_ldmvn1(betastar, b0, B0inv)
  prioromegainv <- ldwish_r(Oistar, R0inv, nu0)
  dimnames(betam) <- NULL
  list(betam = betam, omegam = unname(omegam),
       corrm = if (d > 1) unname(matrix(corrm, nrow = d * (d - 1) / 2)) else matrix(0, 0, m),
       loglik = loglik, priorbeta = priorbeta, prioromegainv = prioromegainv, R0_ = R0,
       postbeta = postbeta, postomegainv = postomegainv,
       logmarg = prioromegainv + priorbeta + loglik - postomegainv - postbeta,
       nse = ref_margnse(w, 20))
}

sur_names <- c("betam", "omegam", "corrm", "loglik", "priorbeta", "prioromegainv",
               "R0_", "postbeta", "postomegainv", "logmarg", "nse")

# Simulated SUR data: equation j has an intercept and one regressor of its own.
sur_data <- function(n, d, beta, Omega, seed) {
  set.seed(seed)
  k <- 2 * d
  X <- matrix(0, n * d, k)
  for (i in seq_len(n)) for (j in seq_len(d))
    X[(i - 1) * d + j, 2 * j - 1:0] <- c(1, rnorm(1))
  e <- t(chol(Omega)) %*% matrix(rnorm(n * d), d)
  list(y = drop(X %*% beta) + c(e), X = X, n = n, d = d, k = k)
}

# ---- tests -------------------------------------------------------------------
test_that("a short chain equals the chain written in R, ordinates included", {
  s <- sur_data(8, 2, c(1, 0.5, -1, 2), matrix(c(1, 0.3, 0.3, 0.5), 2), 5)
  b0 <- rep(0, 4); B0 <- diag(10, 4); Omega0 <- diag(2); nu0 <- 6
  set.seed(21)
  got <- zcall("gausssure1_", s$y, s$n, s$X, s$k, b0, B0, nu0, Omega0, 0, 3L, 25L)
  set.seed(21)
  ref <- gausssure_r(s$y, s$n, s$X, b0, B0, nu0, Omega0, 3L, 25L)
  expect_named(got, sur_names)
  expect_equal(lapply(got, dim), list(betam = c(4L, 25L), omegam = c(3L, 25L),
    corrm = c(1L, 25L), loglik = NULL, priorbeta = NULL, prioromegainv = NULL,
    R0_ = c(2L, 2L), postbeta = NULL, postomegainv = NULL, logmarg = NULL, nse = NULL))
  expect_equal(got, ref, tolerance = 1e-10)
  expect_equal(got$R0_, solve(3 * Omega0))
  # the same seed gives the same list
  set.seed(21)
  expect_identical(zcall("gausssure1_", s$y, s$n, s$X, s$k, b0, B0, nu0, Omega0, 0, 3L, 25L), got)
})

# One equation with k = 2: the prior on the precision is Gamma(nu0/2, rate 1/(2 R0)).
set.seed(3)
n1 <- 30
X1 <- cbind(1, rnorm(n1))
y1 <- drop(X1 %*% c(1, -0.5)) + rnorm(n1, sd = 0.7)
b01 <- c(0, 0); B01 <- diag(c(4, 4)); nu01 <- 8; om01 <- 0.6

test_that("with one equation corrm has no rows and the chain equals the R chain", {
  set.seed(4)
  got <- zcall("gausssure1_", y1, n1, X1, 2L, b01, B01, nu01, matrix(om01), 0, 2L, 22L)
  set.seed(4)
  ref <- gausssure_r(y1, n1, X1, b01, B01, nu01, matrix(om01), 2L, 22L)
  expect_equal(dim(got$corrm), c(0L, 22L))
  expect_equal(dim(got$omegam), c(1L, 22L))
  expect_equal(got, ref, tolerance = 1e-10)
})

test_that("with one equation the marginal likelihood is the numerical integral and gaussreg_'s", {
  exact <- lmarg1_r(y1, X1, b01, B01, nu01, om01)

  set.seed(8)
  sur <- zcall("gausssure1_", y1, n1, X1, 2L, b01, B01, nu01, matrix(om01), 0, 200L, 4000L)
  expect_lt(abs(sur$logmarg - exact), 4 * sur$nse + 0.01)
  skip_if_not(is.loaded("_zuk_gaussreg_", PACKAGE = "zuk"), "gaussreg_ is not built")
  set.seed(9)
  reg <- zcall("gaussreg_", y1, X1, b01, B01, om01, om01 / sqrt(nu01 / 2 - 2), 0, 200L, 4000L)
  expect_lt(abs(sur$logmarg - reg$logmarg), 4 * sqrt(sur$nse^2 + reg$nse^2) + 0.01)
  expect_lt(abs(reg$logmarg - exact), 4 * reg$nse + 0.01)
})

test_that("posterior means recover the coefficients and the error covariance", {
  beta <- c(1, 2, -1, 0.5, 0, -1.5)
  Omega <- matrix(c(1, 0.5, -0.3, 0.5, 2, 0.4, -0.3, 0.4, 0.8), 3)
  s <- sur_data(300, 3, beta, Omega, 12)
  set.seed(13)
  r <- zcall("gausssure1_", s$y, s$n, s$X, s$k, rep(0, 6), diag(100, 6), 5, diag(3), 0,
             100L, 1000L)
  expect_lt(max(abs(rowMeans(r$betam) - beta) / apply(r$betam, 1, sd)), 4)
  expect_lt(max(abs(rowMeans(r$omegam) - vech_r(Omega)) / apply(r$omegam, 1, sd)), 4)
  expect_equal(r$corrm[, 1], vech1_r(cov2cor(xpnd_r(r$omegam[, 1]))))
  expect_equal(r$logmarg, r$loglik + r$priorbeta + r$prioromegainv - r$postbeta - r$postomegainv)
})

test_that("progress blocks show beta and vech(Omega) after every printevery-th iteration", {
  data <- "set.seed(3); y <- rnorm(12); X <- matrix(rnorm(24), 12)"
  call <- "set.seed(5); r <- .Call('_zuk_gausssure1_', y, 6L, X, 2L, c(0, 0), diag(2),
    6, diag(2), %s, 1L, 21L, PACKAGE = 'zuk')"
  lines <- run_r(c("library(zuk)", data, sprintf(call, "10"),
                   "cat(r$betam[, 19], r$omegam[, 19], '\\n')"))
  block <- c("this is beta", NA, "", "this is omega", NA, "", "****************")
  expect_length(lines, 17)
  expect_identical(lines[-c(3, 6, 11, 14, 17)],
                   c("this is g10", block[-c(2, 5)], "this is g20", block[-c(2, 5)]))
  # iteration 20 is retained draw 19 (n0 = 1)
  nums <- function(l) as.numeric(strsplit(trimws(l), " +")[[1]])
  last <- nums(lines[17])
  expect_equal(nums(lines[11]), last[1:2], tolerance = 1e-3)
  expect_equal(nums(lines[14]), last[3:5], tolerance = 1e-3)
  expect_identical(run_r(c("library(zuk)", data, sprintf(call, "0"))), character())
})

test_that("bad input stops with its message, and R carries on", {
  s <- sur_data(8, 2, c(1, 0.5, -1, 2), diag(2), 5)
  base <- list(y = s$y, n = 8L, X = s$X, k = 4L, b0 = rep(0, 4), B0 = diag(4), nu0 = 6,
               Omega0 = diag(2), printevery = 0, n0 = 0L, m = 21L)
  cases <- c(bad_common(base, c("y", "X", "b0", "B0", "Omega0"),
                        c(B0 = "prior covariance", Omega0 = "prior mean of the error covariance")),
    list(
      list(n = 0L, msg = "gausssure1_: n must be a positive number of observations (got 0)"),
      list(n = -2L, msg = "gausssure1_: n must be a positive number of observations (got -2)"),
      list(n = NA_integer_, msg = "gausssure1_: n must not be NA"),
      list(n = 5L, msg = "gausssure1_: the length of y (16) is not a positive multiple of n (5)"),
      list(y = numeric(), msg = "gausssure1_: the length of y (0) is not a positive multiple of n (8)"),
      list(X = s$X[-1, ], msg = "gausssure1_: X has 15 rows, but n d = 16 (one row per response)"),
      # too few retained draws for the numerical standard error, refused
      # before the chain
      list(m = 0L, msg = retained21(0)),
      list(m = 20L, msg = retained21(20)),
      list(m = NA_integer_, msg = "m must not be NA"),
      # a huge k would size the stored draws before any product noticed it
      list(k = 20000000L, msg = "gausssure1_: k (20000000) must be the number of columns of X (4)"),
      list(k = NA_integer_, msg = "k must not be NA"),
      list(k = 0L, msg = "k must be at least 1 (got 0)"),
      # nu0 <= d + 1 gives no prior mean Omega0
      list(nu0 = 3, msg = nu0msg(3, "3")),
      list(nu0 = NA_real_, msg = nu0msg(3, "NA")),
      list(nu0 = Inf, msg = nu0msg(3, "Inf")),
      list(b0 = rep(0, 3), msg = "b0 must hold one prior mean per coefficient (4), not 3"),
      list(B0 = diag(3), msg = "B0 must be 4 x 4 (one row per coefficient), not 3 x 3"),
      list(Omega0 = diag(3), msg = "Omega0 must be 2 x 2 (one row per equation), not 3 x 3")))
  expect_bad_inputs("gausssure1_", base, cases)
})

# ---- the marginal likelihood of two equations, and the honesty of nse ---------
# Given Ominv the coefficients integrate out: y ~ N(X b0, X B0 X' + I_n (x) Omega).
# The remaining integral over Ominv = L L' (L lower triangular, log diagonal)
# is a sum over a regular three-dimensional grid.
sur_lint_grid <- function(y, n, X, b0, B0, nu0, Omega0, draws, len = 21, width = 6) {
  d <- 2
  R0inv <- (nu0 - d - 1) * Omega0
  V0 <- X %*% B0 %*% t(X); r0 <- y - drop(X %*% b0)
  # the Cholesky coordinates of the precision draws locate the grid
  th <- apply(draws, 2, function(v) {
    L <- t(chol(xpnd_r(v))); c(log(L[1, 1]), L[2, 1], log(L[2, 2]))
  })
  g <- lapply(1:3, function(i)
    seq(mean(th[i, ]) - width * sd(th[i, ]), mean(th[i, ]) + width * sd(th[i, ]), length.out = len))
  pts <- as.matrix(expand.grid(g[[1]], g[[2]], g[[3]]))
  lf <- apply(pts, 1, function(p) {
    L <- matrix(c(exp(p[1]), p[2], 0, exp(p[3])), 2)
    W <- L %*% t(L)
    R <- chol(V0 + kronecker(diag(n), solve(W)))
    z <- backsolve(R, r0, transpose = TRUE)
    # vech(W) from (log L11, L21, log L22): Jacobian 4 L11^3 L22^2
    -sum(log(diag(R))) - n * d / 2 * log(2 * pi) - sum(z^2) / 2 +
      ldwish_r(W, R0inv, nu0) + log(4) + 3 * p[1] + 2 * p[3]
  })
  ref_gridlint(lf, prod(sapply(g, function(x) diff(x[1:2]))))
}

test_that("with two equations logmarg agrees with the integral over the error precision", {
  s <- sur_data(10, 2, c(1, 0.5, -1, 2), matrix(c(1, 0.4, 0.4, 0.6), 2), 31)
  b0 <- c(0.5, 0, 0, 1); B0 <- diag(c(2, 1, 1, 2)); nu0 <- 7; Omega0 <- diag(c(0.8, 0.5))
  set.seed(32)
  r <- zcall("gausssure1_", s$y, s$n, s$X, s$k, b0, B0, nu0, Omega0, 0, 200L, 4000L)
  # the precision draws, from the covariance draws
  draws <- apply(r$omegam, 2, function(v) vech_r(solve(xpnd_r(v))))
  exact <- sur_lint_grid(s$y, s$n, s$X, b0, B0, nu0, Omega0, draws)
  expect_lt(abs(r$logmarg - exact), 4 * r$nse + 0.01)
})

test_that("a design with shared and own columns gives the chain written in R", {
  # a common intercept and one regressor per equation: the cross-product
  # blocks of the two equations overlap in the intercept
  set.seed(41)
  n <- 9; X <- matrix(0, 2 * n, 3)
  X[, 1] <- 1
  X[seq(1, 2 * n, 2), 2] <- rnorm(n); X[seq(2, 2 * n, 2), 3] <- rnorm(n)
  y <- drop(X %*% c(1, -1, 0.5)) + rnorm(2 * n)
  b0 <- c(0, 0.2, 0); B0 <- matrix(c(3, 0.5, 0, 0.5, 2, 0.2, 0, 0.2, 1), 3)
  set.seed(42)
  got <- zcall("gausssure1_", y, n, X, 3L, b0, B0, 6, diag(2), 0, 2L, 21L)
  set.seed(42)
  expect_equal(got, gausssure_r(y, n, X, b0, B0, 6, diag(2), 2L, 21L), tolerance = 1e-10)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  s <- sur_data(15, 2, c(1, 0.5, -1, 2), matrix(c(1, 0.4, 0.4, 0.6), 2), 51)
  expect_nse_honest(function()
    zcall("gausssure1_", s$y, s$n, s$X, s$k, rep(0, 4), diag(4, 4), 6, diag(2), 0, 50L, 400L))
})
