# One small valid call of every sampler, for the checks that all samplers
# share: a named list of the arguments in the routine's order, each with the
# number of retained draws below which the sampler cannot summarise its chain.
all_sampler_calls <- function() {
  set.seed(11)
  n <- 30L
  x <- rnorm(n); X <- cbind(1, x)
  y <- drop(X %*% c(1, 0.5)) + rnorm(n, sd = 0.5)
  yb <- as.numeric(y > 1)
  yp <- as.numeric(rpois(n, exp(0.3 + 0.4 * x)))
  W <- cbind(1, runif(n, -1, 1))
  # two equations: stacked for SUR (observation by observation), side by side
  # for the multivariate regression
  Y <- cbind(y, drop(X %*% c(-1, 1)) + rnorm(n))
  Xs <- matrix(0, 2 * n, 4)
  for (i in seq_len(n)) { Xs[2 * i - 1, 1:2] <- X[i, ]; Xs[2 * i, 3:4] <- X[i, ] }
  ys <- c(t(Y))
  w1 <- runif(n); V0 <- matrix(1, n, 1); Wa <- cbind(w1, x)
  ya <- 1 + sin(2 * pi * w1) + 0.5 * x + rnorm(n, sd = 0.3)
  xs1 <- rnorm(n); Xi <- matrix(rnorm(2 * n), n)
  yi <- 1 + 2 * sin(xs1 + drop(Xi %*% c(0.6, -0.4))) + rnorm(n, sd = 0.5)
  P0 <- diag(2); P0[1, 1] <- 8; P0[1, 2] <- 2
  b0 <- c(0, 0); B0 <- diag(10, 2); b04 <- rep(0, 4); B04 <- diag(10, 4)
  list(
    gaussreg_ = list(least = 21L, args = list(y = y, X = X, b0 = b0, B0 = B0, s2mean = 0.5,
      s2sd = 0.5, printevery = 0, n0 = 0L, m = 21L)),
    tregnufixed_ = list(least = 21L, args = list(y = y, X = X, b0 = b0, B0 = B0, s2mean = 0.5,
      s2sd = 0.5, nu = 5, priorstart = TRUE, printevery = 0, n0 = 0L, m = 21L)),
    tgaussreg_ = list(least = 21L, args = list(y = y, X = X, nub = c(5, 5), b0 = b0, B0 = B0,
      s2mean = 0.5, s2sd = 0.5, printevery = 0, n0 = 0L, m = 21L)),
    ttregnufixed_ = list(least = 21L, args = list(y = y, X = X, nub = c(5, 5), b0 = b0, B0 = B0,
      s2mean = 0.5, s2sd = 0.5, nu = 5, priorstart = TRUE, printevery = 0, n0 = 0L, m = 21L)),
    binprobit_ = list(least = 21L, args = list(y = yb, X = X, b0 = b0, B0 = B0, printevery = 0,
      n0 = 0L, m = 21L)),
    bintprobitnufixed_ = list(least = 21L, args = list(y = yb, X = X, b0 = b0, B0 = B0, nu = 5,
      n0 = 0L, m = 21L)),
    poissreg_ = list(least = 1L, args = list(y = yp, X = X, offset = rep(0, n), b0 = b0, B0 = B0,
      nu = 5, printevery = 0, n0 = 0L, m = 1L)),
    gausssure1_ = list(least = 21L, args = list(y = ys, n = n, X = Xs, k = 4L, b0 = b04,
      B0 = B04, nu0 = 6, Omega0 = diag(2), printevery = 0, n0 = 0L, m = 21L)),
    tsure1_ = list(least = 21L, args = list(y = ys, n = n, X = Xs, k = 4L, b0 = b04, B0 = B04,
      nu0 = 6, Omega0 = diag(2), nu = 5, printevery = 0, n0 = 0L, m = 21L)),
    gaussBreg_ = list(least = 21L, args = list(Y = Y, n = n, d = 2L, X = X, k = 2L, b0 = b04,
      B0 = B04, nu0 = 6, Omega0 = diag(2), printevery = 0, n0 = 0L, m = 21L)),
    tBreg_ = list(least = 21L, args = list(Y = Y, n = n, d = 2L, X = X, k = 2L, b0 = b04,
      B0 = B04, nu0 = 6, Omega0 = diag(2), nu = 5, printevery = 0, n0 = 0L, m = 21L)),
    dpmreg_ = list(least = 21L, args = list(y = y, X = X, b0 = b0, B0inv = diag(0.1, 2),
      tau2mean = 0.5, tau2sd = 0.4, alphamean = 1, alphasd = 1, nu = 5, n0 = 0L, m = 21L)),
    gaussregchange_ = list(least = 21L, args = list(y = y, X = X, nregimes = 2L, b0 = b0,
      B0 = B0, s2mean = 0.5, s2sd = 0.5, P0 = P0, printevery = 0, n0 = 0L, m = 21L)),
    regghetnufixed_ = list(least = 21L, args = list(y = y, X = X, W = W, b0 = b0, B0 = B0,
      delta0 = b0, D0 = diag(2), n0 = 0L, m = 21L)),
    regthetnufixed_ = list(least = 28L, args = list(y = y, X = X, W = W, b0 = b0, B0 = B0,
      delta0 = b0, D0 = diag(2), nu = 5, n0 = 0L, m = 28L)),
    bayesnonparest0 = list(least = 21L, args = list(y = ya, V0 = V0, W = Wa, K = c(5L, 3L),
      mu0 = c(1, 0, 0, 0.5), lamstmean0 = c(1, 2, 0.5), lamstsd0 = c(1, 1, 0.4),
      c = c(1, 2, 0.5), s2mean = 0.2, s2sd = 0.1, estimationmethod = "gaussian", nu = 7,
      n0 = 0L, m = 21L)),
    gaussregsingleind_ = list(least = 21L, args = list(y = yi, V0 = V0, x1 = xs1, X = Xi, W = W,
      K = 6L, mu0 = c(1, 0.5, 0), atil0 = b0, Atil0 = diag(4, 2), delta0 = b0, D0 = diag(4, 2),
      lamstmean0 = c(1, 1), lamstsd0 = c(2, 2), c = c(1, 2), atil = c(0.5, -0.3), delta = b0,
      n0 = 0L, m = 21L))
  )
}
