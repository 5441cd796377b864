# The Gaussian and Student-t multivariate regression samplers and the
# Student-t SUR sampler against the same chains written in R, numerical
# integrals of their marginal likelihoods, and each other where two of them
# are one model.

# ---- the models in R ---------------------------------------------------------
# log multivariate t densities of the rows of E, precision-type scale Oi
ldmvt_rows_r <- function(E, Oi, nu) {
  d <- ncol(E)
  q <- rowSums((E %*% Oi) * E)
  lgamma((nu + d) / 2) - lgamma(nu / 2) - d / 2 * log(nu * pi) +
    log(det(Oi)) / 2 - (nu + d) / 2 * log(1 + q / nu)
}

# Y = X B + E, rows of E N(0, Sigma) or, with nu, t(nu) as a scale mixture
breg_r <- function(Y, X, b0, B0, nu0, Omega0, n0, m, nu = NULL) {
  n <- nrow(Y); d <- ncol(Y); k <- ncol(X)
  pr <- wishprior_r(b0, B0, nu0, Omega0)
  B0ib0 <- pr$B0inv %*% b0
  cond <- function(w, Si) {
    P <- pr$B0inv + kronecker(Si, crossprod(X * w))
    list(P = P, mean = drop(solve(P, B0ib0 + c(crossprod(X * w, Y * w) %*% Si))))
  }
  lam <- function(B, Si) {
    E <- Y - X %*% B
    sqrt(rchisq(n, nu + d) / (nu + rowSums((E %*% Si) * E)))
  }
  tdist <- !is.null(nu)
  B <- if (tdist) solve(crossprod(X), crossprod(X, Y))
  w <- rep(1, n)
  Si <- rwish_r(nu0, pr$R0)
  st <- list()
  for (g in seq_len(n0 + m)) {
    if (tdist) w <- lam(B, Si)
    cc <- cond(w, Si)
    beta <- ref_rmvn1(cc$mean, cc$P)
    B <- matrix(beta, k)
    S <- crossprod((Y - X %*% B) * w)
    Si <- rwish_r(n + nu0, solve(pr$R0inv + S))
    if (g > n0) st <- wishstore_r(st, beta, Si, S)
  }
  pt <- wishpoint_r(st, pr, n)
  E <- Y - X %*% matrix(pt$betastar, k)
  if (!tdist) {
    cc <- cond(w, pt$Oistar)
    loglik <- n / 2 * log(det(pt$Oistar)) - n * d / 2 * log(2 * pi) -
      sum(diag(crossprod(E) %*% pt$Oistar)) / 2
    return(wishout_r(st, pr, pt, loglik, ref_ldmvn1(pt$betastar, cc$mean, cc$P)))
  }
  lb <- numeric(m)
  for (r in seq_len(m)) {
    cc <- cond(lam(B, pt$Oistar), pt$Oistar)
    B <- matrix(ref_rmvn1(cc$mean, cc$P), k)
    lb[r] <- ref_ldmvn1(pt$betastar, cc$mean, cc$P)
  }
  wb <- exp(lb - max(lb))
  wishout_r(st, pr, pt, sum(ldmvt_rows_r(E, pt$Oistar, nu)), max(lb) + log(mean(wb)), wb)
}

# SUR stacked by observation with t(nu) errors; the coefficients are drawn
# from the upper Cholesky factor of their conditional covariance
tsure_r <- function(y, n, X, b0, B0, nu0, Omega0, nu, n0, m) {
  d <- length(y) / n; k <- ncol(X)
  pr <- wishprior_r(b0, B0, nu0, Omega0)
  B0ib0 <- pr$B0inv %*% b0
  cond <- function(w, Oi) {
    W <- kronecker(diag(w^2, n), Oi)
    P <- pr$B0inv + t(X) %*% W %*% X
    list(P = P, mean = drop(solve(P, B0ib0 + t(X) %*% W %*% y)))
  }
  draw <- function(cc) {
    Bcov <- solve(cc$P)
    drop(cc$mean + t(chol((Bcov + t(Bcov)) / 2)) %*% rnorm(k))
  }
  resid <- function(beta) t(matrix(y - X %*% beta, d))
  lam <- function(beta, Oi) {
    E <- resid(beta)
    sqrt(rchisq(n, nu + d) / (nu + rowSums((E %*% Oi) * E)))
  }
  beta <- qr.solve(X, y)
  Oi <- rwish_r(nu0, pr$R0)
  w <- rep(1, n)
  st <- list()
  for (g in seq_len(n0 + m)) {
    S <- crossprod(resid(beta) * w)
    Oi <- rwish_r(n + nu0, solve(pr$R0inv + S))
    beta <- draw(cond(w, Oi))
    w <- lam(beta, Oi)
    if (g > n0) st <- wishstore_r(st, beta, Oi, S)
  }
  pt <- wishpoint_r(st, pr, n)
  lb <- numeric(m)
  for (r in seq_len(m)) {
    cc <- cond(w, pt$Oistar)
    beta <- draw(cc)
    lb[r] <- ref_ldmvn1(pt$betastar, cc$mean, cc$P)
    w <- lam(beta, pt$Oistar)
  }
  wb <- exp(lb - max(lb))
  loglik <- sum(ldmvt_rows_r(resid(pt$betastar), pt$Oistar, nu))
  wishout_r(st, pr, pt, loglik, max(lb) + log(mean(wb)), wb)
}

# Multivariate regression data, and the same data stacked as SUR with
# X_i = I_d (x) x_i', so that beta = vec(B)
mvr_data <- function(n, B, Omega, seed, nu = Inf) {
  set.seed(seed)
  k <- nrow(B); d <- ncol(B)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  E <- matrix(rnorm(n * d), n) %*% chol(Omega)
  if (is.finite(nu)) E <- E / sqrt(rchisq(n, nu) / nu)
  Y <- X %*% B + E
  Xs <- do.call(rbind, lapply(seq_len(n), function(i) kronecker(diag(d), t(X[i, ]))))
  list(Y = Y, X = X, n = n, d = d, k = k, y = c(t(Y)), Xs = Xs)
}

# Monte Carlo standard error of a chain's mean, from 25 batch means
mcse_r <- function(x) {
  b <- colMeans(matrix(x, ncol = 25))
  sd(b) / 5
}

shapes <- function(r) lapply(r, dim)

# ---- tests -------------------------------------------------------------------
s2 <- mvr_data(9, matrix(c(1, 0.5, -1, 2), 2), matrix(c(1, 0.3, 0.3, 0.5), 2), 5)
Xsh <- s2$Xs
Xsh[seq(2, 18, 2), 1] <- seq(-1, 1, length.out = 9)
b02 <- c(0.1, 0, -0.2, 0.3); B02 <- diag(c(10, 5, 10, 5)); Om02 <- diag(2); nu02 <- 6

test_that("short chains equal the chains written in R, ordinates included", {
  cases <- list(
    list(f = "gaussBreg_", args = list(s2$Y, s2$n, s2$d, s2$X, s2$k, b02, B02, nu02, Om02),
         ref = function() breg_r(s2$Y, s2$X, b02, B02, nu02, Om02, 3L, 25L)),
    # a fractional nu0: n + nu0 degrees of freedom in the draws as in the ordinate
    list(f = "gaussBreg_", args = list(s2$Y, s2$n, s2$d, s2$X, s2$k, b02, B02, 5.6, Om02),
         ref = function() breg_r(s2$Y, s2$X, b02, B02, 5.6, Om02, 3L, 25L)),
    list(f = "tBreg_", args = list(s2$Y, s2$n, s2$d, s2$X, s2$k, b02, B02, nu02, Om02, 4),
         ref = function() breg_r(s2$Y, s2$X, b02, B02, nu02, Om02, 3L, 25L, nu = 4)),
    list(f = "tsure1_", args = list(s2$y, s2$n, s2$Xs, 4L, b02, B02, 5.5, Om02, 4),
         ref = function() tsure_r(s2$y, s2$n, s2$Xs, b02, B02, 5.5, Om02, 4, 3L, 25L)),
    # the second equation also uses the first column: the equations share columns
    list(f = "tsure1_", args = list(s2$y, s2$n, Xsh, 4L, b02, B02, 6, Om02, 3),
         ref = function() tsure_r(s2$y, s2$n, Xsh, b02, B02, 6, Om02, 3, 3L, 25L)))
  for (cs in cases) {
    set.seed(21)
    got <- do.call(zcall, c(cs$f, cs$args, list(0, 3L, 25L)))
    set.seed(21)
    ref <- cs$ref()
    expect_named(got, wish_names)
    expect_equal(shapes(got), list(betam = c(4L, 25L), omegam = c(3L, 25L),
      corrm = c(1L, 25L), loglik = NULL, priorbeta = NULL, prioromegainv = NULL,
      R0_ = c(2L, 2L), postbeta = NULL, postomegainv = NULL, logmarg = NULL, nse = NULL),
      info = cs$f)
    expect_equal(got, ref, tolerance = 1e-10, info = cs$f)
    expect_equal(got$logmarg, got$loglik + got$priorbeta + got$prioromegainv -
                   got$postbeta - got$postomegainv, info = cs$f)
    set.seed(21)
    expect_identical(do.call(zcall, c(cs$f, cs$args, list(0, 3L, 25L))), got, info = cs$f)
  }
  expect_equal(got$R0_, solve((6 - 3) * Om02))
})

test_that("with one equation corrm has no rows and the chains equal the R chains", {
  s1 <- mvr_data(12, matrix(c(1, -0.5)), matrix(0.7), 6)
  for (nu in list(NULL, 5)) {
    set.seed(4)
    got <- if (is.null(nu)) zcall("gaussBreg_", s1$Y, 12L, 1L, s1$X, 2L, c(0, 0), diag(4, 2), 7,
                                  matrix(0.6), 0, 2L, 22L)
           else zcall("tsure1_", s1$y, 12L, s1$Xs, 2L, c(0, 0), diag(4, 2), 7, matrix(0.6), nu,
                      0, 2L, 22L)
    set.seed(4)
    ref <- if (is.null(nu)) breg_r(s1$Y, s1$X, c(0, 0), diag(4, 2), 7, matrix(0.6), 2L, 22L)
           else tsure_r(s1$y, 12L, s1$Xs, c(0, 0), diag(4, 2), 7, matrix(0.6), nu, 2L, 22L)
    expect_equal(dim(got$corrm), c(0L, 22L))
    expect_equal(dim(got$omegam), c(1L, 22L))
    expect_equal(got, ref, tolerance = 1e-10)
  }
})

test_that("with one equation gaussBreg_'s marginal likelihood is the integral over the precision", {
  set.seed(3)
  n1 <- 30
  X1 <- cbind(1, rnorm(n1))
  y1 <- drop(X1 %*% c(1, -0.5)) + rnorm(n1, sd = 0.7)
  b01 <- c(0, 0); B01 <- diag(c(4, 4)); nu01 <- 8; om01 <- 0.6
  exact <- lmarg1_r(y1, X1, b01, B01, nu01, om01)
  set.seed(8)
  r <- zcall("gaussBreg_", matrix(y1), n1, 1L, X1, 2L, b01, B01, nu01, matrix(om01), 0, 200L, 4000L)
  expect_lt(abs(r$logmarg - exact), 4 * r$nse + 0.01)
})

test_that("with one equation and one coefficient the Student-t marginal likelihoods are the double integral", {
  set.seed(11)
  n1 <- 25; nu <- 4
  x <- rnorm(n1, 1)
  y <- 0.8 * x + 0.6 * rt(n1, nu)
  b0 <- 0.2; B0 <- 2; nu0 <- 6; om0 <- 0.5
  r0 <- 1 / ((nu0 - 2) * om0)
  # integrand over (beta, log h), errors t(nu) with scale 1/sqrt(h)
  lf <- function(b, t) {
    h <- exp(t)
    sum(dt((y - x * b) * sqrt(h), nu, log = TRUE)) + n1 / 2 * log(h) +
      dnorm(b, b0, sqrt(B0), log = TRUE) + dgamma(h, nu0 / 2, rate = 1 / (2 * r0), log = TRUE) + t
  }
  top <- optim(c(0.8, 1), function(p) -lf(p[1], p[2]))
  c0 <- -top$value
  inner <- function(t) sapply(t, function(ti)
    integrate(function(b) exp(sapply(b, lf, t = ti) - c0), top$par[1] - 3, top$par[1] + 3,
              rel.tol = 1e-9)$value)
  exact <- c0 + log(integrate(inner, top$par[2] - 6, top$par[2] + 6, rel.tol = 1e-8)$value)
  set.seed(12)
  r <- zcall("tBreg_", matrix(y), n1, 1L, matrix(x), 1L, b0, matrix(B0), nu0, matrix(om0), nu,
             0, 200L, 4000L)
  expect_lt(abs(r$logmarg - exact), 4 * r$nse + 0.01)
  # the same model as SUR with one equation
  set.seed(13)
  r <- zcall("tsure1_", y, n1, matrix(x), 1L, b0, matrix(B0), nu0, matrix(om0), nu,
             0, 200L, 4000L)
  expect_lt(abs(r$logmarg - exact), 4 * r$nse + 0.01)
})

sx <- mvr_data(150, matrix(c(1, 0.5, -1, 2), 2), matrix(c(1, 0.4, 0.4, 0.8), 2), 31, nu = 5)
bx <- rep(0, 4); Bx <- diag(20, 4); Omx <- diag(2); nux <- 6

test_that("gaussBreg_ is gausssure1_ with X_i = I_d (x) x_i'", {
  set.seed(32)
  a <- zcall("gaussBreg_", sx$Y, sx$n, sx$d, sx$X, sx$k, bx, Bx, nux, Omx, 0, 100L, 2500L)
  set.seed(33)
  b <- zcall("gausssure1_", sx$y, sx$n, sx$Xs, 4L, bx, Bx, nux, Omx, 0, 100L, 2500L)
  expect_lt(abs(a$logmarg - b$logmarg), 4 * sqrt(a$nse^2 + b$nse^2) + 0.01)
  for (v in c("betam", "omegam")) {
    se <- sqrt(apply(a[[v]], 1, mcse_r)^2 + apply(b[[v]], 1, mcse_r)^2)
    expect_lt(max(abs(rowMeans(a[[v]]) - rowMeans(b[[v]])) / se), 4, label = v)
  }
})

test_that("tsure1_ on the stacked data is tBreg_", {
  set.seed(34)
  a <- zcall("tBreg_", sx$Y, sx$n, sx$d, sx$X, sx$k, bx, Bx, nux, Omx, 5, 0, 100L, 2500L)
  set.seed(35)
  b <- zcall("tsure1_", sx$y, sx$n, sx$Xs, 4L, bx, Bx, nux, Omx, 5, 0, 100L, 2500L)
  expect_lt(abs(a$logmarg - b$logmarg), 4 * sqrt(a$nse^2 + b$nse^2) + 0.01)
  for (v in c("betam", "omegam", "corrm")) {
    se <- sqrt(apply(rbind(a[[v]]), 1, mcse_r)^2 + apply(rbind(b[[v]]), 1, mcse_r)^2)
    expect_lt(max(abs(rowMeans(rbind(a[[v]])) - rowMeans(rbind(b[[v]]))) / se), 4, label = v)
  }
  expect_equal(a$loglik, b$loglik, tolerance = 0.05)
})

test_that("progress blocks: every printevery-th iteration, and the reduced run's own count", {
  data <- "set.seed(3); Y <- matrix(rnorm(24), 12); X <- matrix(rnorm(24), 12)"
  calls <- c(
    g = "set.seed(5); r <- .Call('_zuk_gaussBreg_', Y, 12L, 2L, X, 2L, rep(0, 4), diag(4), 6, diag(2), %s, 1L, 21L, PACKAGE = 'zuk')",
    t = "set.seed(5); r <- .Call('_zuk_tBreg_', Y, 12L, 2L, X, 2L, rep(0, 4), diag(4), 6, diag(2), 5, %s, 1L, 21L, PACKAGE = 'zuk')",
    s = "set.seed(5); r <- .Call('_zuk_tsure1_', c(t(Y)), 12L, kronecker(X, c(1, 1)), 2L, c(0, 0), diag(2), 6, diag(2), 5, %s, 1L, 21L, PACKAGE = 'zuk')")
  show <- "cat(r$betam[, 19], r$omegam[, 19], '\\n')"
  block <- c("this is beta", NA, "", "this is omega", NA, "", "****************")
  main <- c("this is g10", block, "this is g20", block)
  nums <- function(l) as.numeric(strsplit(trimws(l), " +")[[1]])
  for (f in names(calls)) {
    lines <- run_r(c("library(zuk)", data, sprintf(calls[[f]], "10"), show))
    red <- if (f == "s") c("this is g in reduced run10", "****************",
                           "this is g in reduced run20", "****************")
    expect_identical(lines[-c(3, 6, 11, 14, length(lines))], c(main[-c(3, 6, 11, 14)], red), info = f)
    # iteration 20 is retained draw 19 (n0 = 1)
    last <- nums(lines[length(lines)])
    nb <- if (f == "s") 2 else 4
    expect_equal(nums(lines[11]), last[seq_len(nb)], tolerance = 1e-3, info = f)
    expect_equal(nums(lines[14]), last[nb + 1:3], tolerance = 1e-3, info = f)
    expect_identical(run_r(c("library(zuk)", data, sprintf(calls[[f]], "0"))), character(), info = f)
  }
})

test_that("bad arguments give R errors before the chain, and R carries on", {
  breg <- list(Y = s2$Y, n = 9L, d = 2L, X = s2$X, k = 2L, b0 = b02, B0 = B02, nu0 = 6,
               Omega0 = diag(2), printevery = 0, n0 = 0L, m = 21L)
  tbreg <- append(breg, list(nu = 4), after = 9)
  sur <- list(y = s2$y, n = 9L, X = s2$Xs, k = 4L, b0 = b02, B0 = B02, nu0 = 6,
              Omega0 = diag(2), nu = 4, printevery = 0, n0 = 0L, m = 21L)
  pd <- c(B0 = "prior covariance", Omega0 = "prior mean of the error covariance")
  # the prior and the retained count, checked alike by all three
  prior <- list(
    list(m = 0L, msg = retained21(0)),
    list(m = 20L, msg = retained21(20)),
    list(m = NA_integer_, msg = "m must not be NA"),
    list(b0 = rep(0, 3), msg = "b0 must hold one prior mean per coefficient (4), not 3"),
    list(B0 = diag(3), msg = "B0 must be 4 x 4 (one row per coefficient), not 3 x 3"),
    list(B0 = matrix(c(2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2), 4),
         msg = "B0 must be a symmetric positive definite prior covariance"),
    list(Omega0 = diag(3), msg = "Omega0 must be 2 x 2 (one row per equation), not 3 x 3"),
    list(Omega0 = matrix(c(1, 2, 2, 1), 2),
         msg = "Omega0 must be a symmetric positive definite prior mean of the error covariance"),
    list(nu0 = 3, msg = nu0msg(3, "3")),
    list(nu0 = Inf, msg = nu0msg(3, "Inf")),
    list(nu0 = NA_real_, msg = nu0msg(3, "NA")),
    list(nu0 = NaN, msg = nu0msg(3, "NaN")))
  bregonly <- function(who) list(
    list(n = 10L, msg = paste0(who, ": Y must be n x d = 10 x 2 (one row per observation), not 9 x 2")),
    list(n = 0L, msg = "n must be at least 1 (got 0)"),
    list(d = 3L, msg = paste0(who, ": Y must be n x d = 9 x 3 (one row per observation), not 9 x 2")),
    list(k = 3L, msg = paste0(who, ": X must be n x k = 9 x 3 (one row per observation), not 9 x 2")),
    list(X = s2$X[-1, ], msg = paste0(who, ": X must be n x k = 9 x 2 (one row per observation), not 8 x 2")))
  tonly <- list(
    list(X = cbind(s2$X, s2$X[, 2]), k = 3L, b0 = rep(0, 6), B0 = diag(6),
         msg = "tBreg_: X'X is singular, so the least-squares start of B does not exist"),
    list(nu = 0, msg = "nu must be positive and finite"),
    list(nu = NA_real_, msg = "nu must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"))
  suronly <- list(
    list(n = 0L, msg = "tsure1_: n must be a positive number of observations (got 0)"),
    list(n = -2L, msg = "tsure1_: n must be a positive number of observations (got -2)"),
    list(n = 5L, msg = "tsure1_: the length of y (18) is not a positive multiple of n (5)"),
    list(y = numeric(), msg = "tsure1_: the length of y (0) is not a positive multiple of n (9)"),
    list(X = s2$Xs[-1, ], msg = "tsure1_: X has 17 rows, but n d = 18 (one row per response)"),
    list(k = 3L, msg = "tsure1_: X has 4 columns, but k = 3"),
    list(nu = -1, msg = "nu must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"))
  expect_bad_inputs("gaussBreg_", breg,
                    c(bad_common(breg, c("Y", "X", "b0", "B0", "Omega0"), pd), prior,
                      bregonly("gaussBreg_")))
  expect_bad_inputs("tBreg_", tbreg,
                    c(bad_common(tbreg, c("Y", "X", "b0", "B0", "Omega0"), pd), prior,
                      bregonly("tBreg_"), tonly))
  expect_bad_inputs("tsure1_", sur,
                    c(bad_common(sur, c("y", "X", "b0", "B0", "Omega0"), pd), prior, suronly))
})
