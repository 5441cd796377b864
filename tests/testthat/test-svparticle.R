# The auxiliary particle-filter likelihoods of the stochastic-volatility
# regression.

# The filter written from its rules, with the weighted draws as scans of the
# cumulative weights (a draw that finds no position stays 0). ldens(r, h) is
# the log density of the residual r under the log variance h; densities are
# averaged and weighted after a shift by the largest, so that a particle of
# huge density (a zero residual at a tiny scale) cannot overflow them.
pf_replay <- function(beta, theta, y, X, M, ldens) {
  p <- sv_par(theta); sig <- sqrt(p$s2)
  xb <- c(X %*% beta)
  pick <- function(C, m) vapply(seq_len(m), function(i) {
    j <- which(runif(1) < C)[1]
    if (is.na(j)) 0L else j
  }, 1L)
  h <- p$mu + sqrt(p$s2 / (1 - p$phi^2)) * rnorm(M)
  total <- 0
  for (t in seq_along(y)) {
    r <- y[t] - xb[t]
    pr <- p$mu + p$phi * (h - p$mu)
    q <- pr + sig * rnorm(M)
    l1 <- ldens(r, q)
    inc <- if (max(l1) == -Inf) -Inf else max(l1) + log(mean(exp(l1 - max(l1))))
    l2 <- ldens(r, pr)
    g <- exp(l2 - max(l2)); g <- g / sum(g)
    j <- pick(cumsum(g), 5 * M)
    P <- ifelse(j > 0, pr[pmax(j, 1)], 0); G <- ifelse(j > 0, g[pmax(j, 1)], 0)
    a <- P + sig * rnorm(5 * M)
    l3 <- ldens(r, a) - log(G)
    w <- exp(l3 - max(l3)); w <- w / sum(w)
    k <- pick(cumsum(w), M)
    h <- ifelse(k > 0, a[pmax(k, 1)], 0)
    total <- total + inc
  }
  total
}
# log (r / exp(h / 2))^2, -Inf at r = 0
lsq <- function(r, h) 2 * log(abs(r)) - h
ldnorm <- function(r, h) -0.5 * log(2 * pi) - h / 2 - 0.5 * exp(lsq(r, h))
# log(1 + e^x) without overflow
log1pexp <- function(x) pmax(x, 0) + log1p(exp(-abs(x)))
ldt <- function(nu) function(r, h)
  lgamma((nu + 1) / 2) - lgamma(nu / 2) - 0.5 * log(nu * pi) - h / 2 -
    (nu + 1) / 2 * log1pexp(lsq(r, h) - log(nu))

pf_data <- function(n, beta, theta, seed, nu = Inf) {
  set.seed(seed)
  X <- cbind(1, rnorm(n))
  h <- sv_data(n, theta, seed + 1)$h
  eps <- if (is.finite(nu)) rt(n, nu) else rnorm(n)
  list(X = X, y = c(X %*% beta) + exp(h / 2) * eps)
}

test_that("both filters replay in R from the same stream", {
  beta <- c(0.5, -1)
  theta <- c(-0.3, 2, log(0.4))
  for (cs in list(list(n = 6, M = 7L, seed = 91), list(n = 3, M = 1L, seed = 92),
                  list(n = 10, M = 40L, seed = 93))) {
    d <- pf_data(cs$n, beta, theta, cs$seed)
    set.seed(cs$seed)
    r <- zcall("likregsv", beta, theta, d$y, d$X, cs$M)
    after <- runif(1)
    set.seed(cs$seed)
    expect_equal(r, pf_replay(beta, theta, d$y, d$X, cs$M, ldnorm), tolerance = 1e-10)
    expect_identical(runif(1), after)
    set.seed(cs$seed)
    rt5 <- zcall("likregtsv", beta, theta, d$y, d$X, 5, cs$M)
    after <- runif(1)
    set.seed(cs$seed)
    expect_equal(rt5, pf_replay(beta, theta, d$y, d$X, cs$M, ldt(5)), tolerance = 1e-10)
    expect_identical(runif(1), after)
  }
  # n = 0: the M initial normals, and 0
  set.seed(5)
  expect_identical(zcall("likregsv", beta, theta, numeric(0), matrix(0, 0, 2), 4L), 0)
  after <- runif(1)
  set.seed(5)
  rnorm(4)
  expect_identical(runif(1), after)
})

test_that("likregsv averages to the likelihood integrated over the log variances", {
  beta <- c(0.5, -1)
  theta <- c(-0.3, 1.5, log(0.5))
  p <- sv_par(theta)
  v0 <- p$s2 / (1 - p$phi^2)
  d <- pf_data(2, beta, theta, 95)
  e <- d$y - c(d$X %*% beta)
  # n = 1: h_1 stationary
  f1 <- integrate(function(h) dnorm(e[1], 0, exp(h / 2)) * dnorm(h, p$mu, sqrt(v0)),
                  -Inf, Inf, rel.tol = 1e-10)$value
  # n = 2: (h_1, h_2) with h_2 | h_1 ~ N(mu + phi (h_1 - mu), s2)
  inner <- function(h1) vapply(h1, function(u) integrate(function(h2)
    dnorm(e[2], 0, exp(h2 / 2)) * dnorm(h2, p$mu + p$phi * (u - p$mu), sqrt(p$s2)),
    -Inf, Inf, rel.tol = 1e-10)$value, 0)
  f2 <- integrate(function(h1) dnorm(e[1], 0, exp(h1 / 2)) * dnorm(h1, p$mu, sqrt(v0)) * inner(h1),
                  -Inf, Inf, rel.tol = 1e-9)$value
  S <- 200
  set.seed(96)
  l1 <- replicate(S, zcall("likregsv", beta, theta, d$y[1], d$X[1, , drop = FALSE], 50L))
  l2 <- replicate(S, zcall("likregsv", beta, theta, d$y, d$X, 200L))
  # the average of exp(estimate) is unbiased at n = 1
  expect_lt(abs(mean(exp(l1)) - f1), 4 * sd(exp(l1)) / sqrt(S))
  expect_lt(abs(mean(exp(l2)) - f2), 4 * sd(exp(l2)) / sqrt(S))
})

test_that("a tiny state innovation gives the fixed-variance likelihood; large nu the normal one", {
  beta <- c(0.5, -1)
  theta <- c(-0.3, 2, log(1e-9))
  d <- pf_data(30, beta, c(-0.3, 2, log(0.4)), 97)
  e <- d$y - c(d$X %*% beta)
  s <- exp(-0.3 / 2)
  set.seed(1)
  expect_equal(zcall("likregsv", beta, theta, d$y, d$X, 20L),
               sum(dnorm(e, 0, s, log = TRUE)), tolerance = 1e-7)
  set.seed(1)
  expect_equal(zcall("likregtsv", beta, theta, d$y, d$X, 4, 20L),
               sum(dt(e / s, 4, log = TRUE) - log(s)), tolerance = 1e-7)
  theta <- c(-0.3, 2, log(0.4))
  set.seed(2)
  a <- zcall("likregsv", beta, theta, d$y, d$X, 100L)
  set.seed(2)
  b <- zcall("likregtsv", beta, theta, d$y, d$X, 1e9, 100L)
  expect_equal(b, a, tolerance = 1e-6)
})

test_that("an observation far out under every particle keeps the particles", {
  beta <- c(0.5, -1)
  theta <- c(-0.3, 2, log(1e-9))
  d <- pf_data(8, beta, c(-0.3, 2, log(0.4)), 98)
  d$y[3] <- d$y[3] + 1e4
  e <- d$y - c(d$X %*% beta)
  s <- exp(-0.3 / 2)
  set.seed(3)
  r <- zcall("likregsv", beta, theta, d$y, d$X, 20L)
  expect_true(is.finite(r))
  expect_equal(r, sum(dnorm(e, 0, s, log = TRUE)), tolerance = 1e-9)
})

test_that("a particle at an extreme scale has the density of its h: never NaN, -Inf only when all do", {
  # phi within 1e-7 of 1: the initial particles spread over thousands, and
  # some fall below -1490, where exp(h / 2) is 0, or above 1419.6, where it
  # overflows
  set.seed(2); X <- cbind(1, rnorm(50)); y <- rnorm(50)
  for (theta in list(c(0, 17, log(0.3)), c(0, 15, 0))) {
    set.seed(1)
    expect_true(is.finite(zcall("likregsv", c(0, 0), theta, y, X, 200L)))
    set.seed(1)
    expect_true(is.finite(zcall("likregtsv", c(0, 0), theta, y, X, 5, 200L)))
  }
  set.seed(1)
  p <- sv_par(c(0, 17, log(0.3)))
  h0 <- p$mu + sqrt(p$s2 / (1 - p$phi^2)) * rnorm(20)
  expect_true(any(exp(h0 / 2) == 0))
  # value: the estimate to two decimals, where a scale formed from h gave
  # 727.12 (a zero residual under an underflowing scale had density 0), -Inf
  # and -Inf (every particle's scale overflowed)
  cases <- list(
    list(beta = c(0, 0), theta = c(0, 17, log(0.3)), y = y[1:4], X = X[1:4, ], M = 20L),
    list(beta = 0, theta = c(0, 17, log(0.3)), y = 0, X = matrix(1), M = 200L, value = 810.34),
    list(beta = c(0, 0), theta = c(-20.56, -0.17, 11.88), y = rep(0, 4),
         X = cbind(1, c(0.287, -0.5, 1.2, 0.3)), M = 50L, value = 711844.6),
    list(beta = c(0, 0), theta = c(3000, 2, log(0.1)), y = y[1:3], X = X[1:3, ], M = 10L,
         value = -4502.84))
  for (cs in cases) {
    for (f in list(list(r = "likregsv", extra = list(), ld = ldnorm),
                   list(r = "likregtsv", extra = list(5), ld = ldt(5)))) {
      set.seed(1)
      got <- do.call(zcall, c(f$r, list(cs$beta, cs$theta, cs$y, cs$X), f$extra, cs$M))
      set.seed(1)
      want <- pf_replay(cs$beta, cs$theta, cs$y, cs$X, cs$M, f$ld)
      expect_true(is.finite(want))
      expect_equal(got, want, tolerance = 1e-10, info = paste(f$r, cs$value))
      if (f$r == "likregsv" && !is.null(cs$value)) expect_equal(round(got, 2), cs$value)
    }
  }
  # every particle at about -3000 with residuals not 0: under the normal every
  # observation has density 0 (exp(3000) overflows in the true density too);
  # the t's polynomial tails keep about -7500 per observation
  set.seed(1)
  expect_identical(zcall("likregsv", c(0, 0), c(-3000, 2, log(0.1)), y[1:3], X[1:3, ], 10L), -Inf)
  set.seed(1)
  got <- zcall("likregtsv", c(0, 0), c(-3000, 2, log(0.1)), y[1:3], X[1:3, ], 5, 10L)
  set.seed(1)
  want <- pf_replay(c(0, 0), c(-3000, 2, log(0.1)), y[1:3], X[1:3, ], 10L, ldt(5))
  expect_true(is.finite(want))
  expect_equal(got, want, tolerance = 1e-10)
  # phi rounds to 1: infinite stationary variance, every particle at -Inf or
  # +Inf. A zero residual is infinitely likely at scale 0, a residual not 0
  # impossible at either; with both, the data are impossible, not NaN.
  theta <- c(0, 40, log(0.3))
  expect_identical(sv_par(theta)$phi, 1)
  for (f in list(list(r = "likregsv", extra = list()), list(r = "likregtsv", extra = list(5)))) {
    run <- function(y) {
      set.seed(4)
      do.call(zcall, c(f$r, list(0, theta, y, matrix(1, length(y))), f$extra, 10L))
    }
    expect_identical(run(0), Inf, info = f$r)
    expect_identical(run(c(0, 0)), Inf, info = f$r)
    expect_identical(run(1), -Inf, info = f$r)
    expect_identical(run(c(0, 1, 0)), -Inf, info = f$r)
  }
})

test_that("particle filters: missing or infinite values are errors naming the argument", {
  set.seed(1)
  X <- cbind(1, rnorm(10)); y <- rnorm(10)
  base <- list(beta = c(0, 0), theta = c(0, 2, log(0.3)), y = y, X = X)
  cases <- list()
  for (nm in names(base)) for (bad in list(NA, NaN, Inf, -Inf))
    cases[[length(cases) + 1]] <- list(nm = nm, value = replace(base[[nm]], 2, bad))
  for (cs in cases) {
    a <- base; a[[cs$nm]] <- cs$value
    msg <- paste(cs$nm, "must not contain missing, NaN or infinite values")
    # before any work: no draw taken
    set.seed(2)
    e1 <- zcondition("likregsv", a$beta, a$theta, a$y, a$X, 50L)
    e2 <- zcondition("likregtsv", a$beta, a$theta, a$y, a$X, 5, 50L)
    after <- runif(1)
    set.seed(2)
    expect_identical(runif(1), after)
    expect_identical(conditionMessage(e1), msg)
    expect_identical(conditionMessage(e2), msg)
  }
  # the issue's call: an NA observation once came back as the estimate -Inf
  y[4] <- NA
  expect_error(zcall("likregsv", c(0, 0), c(0, 2, log(0.3)), y, X, 50L),
               "y must not contain missing, NaN or infinite values", fixed = TRUE)
  # the data are checked before nu and M
  expect_error(zcall("likregtsv", c(0, 0), c(0, 2, log(0.3)), y, X, -1, -1L),
               "y must not contain missing, NaN or infinite values", fixed = TRUE)
})

test_that("particle filters: errors for bad sizes and counts", {
  beta <- c(0.5, -1)
  th <- c(0, 1, -1)
  X <- cbind(1, 1:4)
  y <- c(1, 2, 3, 4)
  expect_error(zcall("likregsv", c(1, 2, 3), th, y, X, 5L), "matrix multiplication", fixed = TRUE)
  oob <- "Mat::operator(): index out of bounds"
  expect_error(zcall("likregsv", beta, c(0, 1), y, X, 5L), oob, fixed = TRUE)
  # y and the rows of X must agree, also where y is shorter (its rows beyond
  # y were once left out without a word), before any draw
  for (cs in list(list(y = c(y, 5), X = X, msg = "X must be 5 x 2 (one row per element of y), not 4 x 2"),
                  list(y = y[-4], X = X, msg = "X must be 3 x 2 (one row per element of y), not 4 x 2"),
                  list(y = numeric(0), X = X, msg = "X must be 0 x 2 (one row per element of y), not 4 x 2"),
                  list(y = rnorm(299), X = cbind(1, rnorm(300)),
                       msg = "X must be 299 x 2 (one row per element of y), not 300 x 2"))) {
    set.seed(3)
    e1 <- zcondition("likregsv", beta, th, cs$y, cs$X, 5L)
    e2 <- zcondition("likregtsv", beta, th, cs$y, cs$X, 5, 5L)
    after <- runif(1)
    set.seed(3)
    expect_identical(runif(1), after)
    expect_identical(conditionMessage(e1), cs$msg)
    expect_identical(conditionMessage(e2), cs$msg)
  }
  expect_error(zcall("likregsv", beta, th, y, X, 0L), "mean(): object has no elements", fixed = TRUE)
  expect_identical(zcall("likregsv", beta, th, numeric(0), X[0, ], 0L), 0)
  expect_error(zcall("likregsv", beta, th, y, X, -3L), "M must be at least 0 (got -3)", fixed = TRUE)
  expect_error(zcall("likregsv", beta, th, y, X, NA_integer_), "M must not be NA", fixed = TRUE)
  expect_error(zcall("likregtsv", beta, th, y, X, 5, 1000000000L),
               "M must be at most 429496729 (got 1000000000)", fixed = TRUE)
  for (nu in c(0, -1, NaN, Inf))
    expect_error(zcall("likregtsv", beta, th, y, X, nu, 5L), "nu must be positive and finite",
                 fixed = TRUE)
})
