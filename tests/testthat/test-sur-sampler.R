# The Gaussian SUR sampler against the same chain written in R, a numerical
# integral of its marginal likelihood, the Gaussian regression sampler and
# simulated data.

# ---- the model in R ----------------------------------------------------------
vech_r <- function(A) t(A)[upper.tri(A, diag = TRUE)]
vech1_r <- function(A) t(A)[upper.tri(A)]
xpnd_r <- function(v) {
  d <- (sqrt(8 * length(v) + 1) - 1) / 2
  M <- matrix(0, d, d)
  M[upper.tri(M, diag = TRUE)] <- v
  M + t(M) - diag(diag(M), d)
}
# Bartlett decomposition in the generator's order: row j takes j - 1 normals,
# then a chi-square with nu - j + 1 degrees of freedom
rwish_r <- function(nu, S) {
  U <- chol((S + t(S)) / 2)
  d <- nrow(S)
  A <- matrix(0, d, d)
  for (j in seq_len(d)) {
    if (j > 1) A[j, 1:(j - 1)] <- rnorm(j - 1)
    A[j, j] <- sqrt(rchisq(1, nu - j + 1))
  }
  t(U) %*% A %*% t(A) %*% U
}
# ref_rmvn1 and ref_ldmvn1 (helper-tprior.R): normal draw and log density in precision form
# Wishart(nu, Sinv^-1) log density
ldwish_r <- function(W, Sinv, nu) {
  d <- nrow(W)
  lmg <- d * (d - 1) / 4 * log(pi) + sum(lgamma(nu / 2 + (1 - seq_len(d)) / 2))
  -nu * d / 2 * log(2) - lmg + nu / 2 * log(det(Sinv)) +
    (nu - d - 1) / 2 * log(det(W)) - sum(diag(W %*% Sinv)) / 2
}
# delta-method standard error of log(mean(w)), Bartlett weights over 20 lags
nse_r <- function(w, L = 20) {
  G <- length(w)
  cw <- w - mean(w)
  v <- sum(cw^2) / G
  for (j in seq_len(L)) v <- v + 2 * (1 - j / (L + 1)) * sum(cw[(j + 1):G] * cw[1:(G - j)]) / G
  sqrt(v / G) / mean(w)
}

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
       nse = nse_r(w))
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
  # y | h ~ N(X b0, I/h + X B0 X'), integrated over the precision h
  V0 <- X1 %*% B01 %*% t(X1)
  r0 <- 1 / ((nu01 - 2) * om01)
  lint <- function(t) sapply(t, function(ti) {
    h <- exp(ti)
    # I/h + V0 = R'R/h, factorised in a form that stays regular for every h
    R <- chol(diag(n1) + h * V0)
    z <- backsolve(R, y1 - X1 %*% b01, transpose = TRUE)
    -sum(log(diag(R))) + n1 / 2 * log(h) - n1 / 2 * log(2 * pi) - h * sum(z^2) / 2 +
      dgamma(h, nu01 / 2, rate = 1 / (2 * r0), log = TRUE) + ti
  })
  # the integrand in log h is negligible 15 units away from its peak
  top <- optimize(lint, c(-10, 10), maximum = TRUE)
  exact <- top$objective + log(integrate(function(t) exp(lint(t) - top$objective),
    top$maximum - 15, top$maximum + 15, rel.tol = 1e-10)$value)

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

test_that("bad sizes and counts give R errors, and R carries on", {
  s <- sur_data(8, 2, c(1, 0.5, -1, 2), diag(2), 5)
  args <- list(y = s$y, n = 8L, X = s$X, k = 4L, b0 = rep(0, 4), B0 = diag(4), nu0 = 6,
               Omega0 = diag(2), printevery = 0, n0 = 0L, m = 21L)
  cases <- list(
    list(n = 0L, msg = "n must be a positive number of observations"),
    list(n = -2L, msg = "n must be a positive number of observations"),
    list(n = 5L, msg = "the length of y (16) is not a positive multiple of n (5)"),
    list(y = numeric(), msg = "the length of y (0) is not a positive multiple of n"),
    list(X = s$X[-1, ], msg = "X has 15 rows"),
    list(m = 0L, msg = "m must be positive"),
    list(n0 = -1L, msg = "n0 must not be negative"),
    list(m = 20L, msg = "Mat::submat(): indices out of bounds or incorrectly used"),
    list(B0 = -diag(4), msg = "inv_sympd(): matrix is singular or not positive definite"),
    list(nu0 = 3, msg = "inv_sympd(): matrix is singular or not positive definite"),
    list(b0 = rep(0, 3), msg = "incompatible matrix dimensions"),
    list(Omega0 = diag(3), msg = "incompatible matrix dimensions")
  )
  for (cs in cases) {
    a <- modifyList(args, cs[names(cs) != "msg"])
    e <- do.call(zcondition, c("gausssure1_", unname(a)))
    expect_s3_class(e, "error")
    expect_match(conditionMessage(e), cs$msg, fixed = TRUE, info = cs$msg)
  }
  expect_named(do.call(zcall, c("gausssure1_", unname(args))), sur_names)
})
