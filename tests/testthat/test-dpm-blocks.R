# The registered Dirichlet-process blocks: the reallocation sweep and the
# particle estimate of the likelihood, against the same steps written in R,
# the exact allocation probability and the exact likelihood.

dpm_data <- function(n, seed = 4) {
  set.seed(seed)
  xb <- seq(-1, 1, length.out = n)
  list(y = xb + rt(n, 3), xb = xb)
}

test_that("the sweep equals the same sweep written in R, draw for draw", {
  d <- dpm_data(30)
  starts <- list(rep(1, 30),                                  # one cluster
                 rep(c(0.5, 2, 1.3), 10),                     # three clusters
                 seq(0.2, 3, length.out = 30))                # every one alone
  for (lam in starts) for (cs in list(c(1, 5, 1), c(0.7, 3, 4), c(2, 50, 0.3))) {
    set.seed(8)
    r <- zcall("sregdpgen", d$y, d$xb, cs[1], lam, cs[2], cs[3])
    after <- runif(1)
    set.seed(8)
    ref <- dpm_sweep_ref(d$y, d$xb, cs[1], lam, cs[2], cs[3])
    expect_identical(runif(1), after)
    expect_identical(names(r), c("e", "S1", "capN1"))
    expect_equal(r, ref, tolerance = 1e-12)
    # sizes sum to n and labels run over 1..K without gaps
    expect_identical(sum(r$capN1), 30)
    expect_identical(sort(unique(drop(r$S1))), seq_along(r$capN1))
    expect_identical(as.numeric(tabulate(r$S1)), drop(r$capN1))
  }
})

test_that("for two observations the chance of sharing a cluster is the exact one", {
  # Both start in one cluster of value c. The first joins the other with
  # probability p0; otherwise it opens a cluster with a value drawn from its
  # full conditional, and the second then joins it or opens its own.
  y <- c(0.4, -1.1); xb <- c(0, 0); tau2 <- 0.8; nu <- 4; alpha <- 1.5; c0 <- 1.2
  tdens <- function(e) dt(e / sqrt(tau2), nu) / sqrt(tau2)
  ndens <- function(e, v) dnorm(e, 0, sqrt(tau2 / v))
  p0 <- ndens(y[1], c0) / (ndens(y[1], c0) + alpha * tdens(y[1]))
  q1 <- ndens(y[2], c0) / (ndens(y[2], c0) + alpha * tdens(y[2]))
  sh <- (nu + 1) / 2; rt1 <- (y[1]^2 / tau2 + nu) / 2
  join <- integrate(function(v) dgamma(v, sh, rt1) * ndens(y[2], v) /
                      (ndens(y[2], v) + alpha * tdens(y[2])), 0, Inf, rel.tol = 1e-10)$value
  exact <- p0 * q1 + (1 - p0) * join
  N <- 4000
  set.seed(12)
  shared <- vapply(seq_len(N), function(i)
    length(zcall("sregdpgen", y, xb, tau2, c(c0, c0), nu, alpha)$capN1) == 1, TRUE)
  expect_lt(abs(mean(shared) - exact), 4 * sqrt(exact * (1 - exact) / N))
})

test_that("the sweep's edge cases: no observations, lam of another length, bad scalars", {
  set.seed(1); before <- .Random.seed
  r <- zcall("sregdpgen", numeric(), numeric(), 1, numeric(), 5, 1)
  expect_identical(lapply(r, dim), list(e = c(0L, 1L), S1 = c(0L, 1L), capN1 = c(0L, 1L)))
  expect_identical(.Random.seed, before)
  d <- dpm_data(5)
  base <- list(y = d$y, xb = d$xb, tau2 = 1, lam = rep(1, 5), nu = 5, alpha = 1)
  cases <- list(
    list(lam = rep(1, 4), msg = "lam must have the length of y (5), not 4"),
    list(lam = rep(1, 6), msg = "lam must have the length of y (5), not 6"),
    list(xb = d$xb[-1], msg = "xb must have the length of y (5), not 4"),
    list(lam = c(1, NA, 1, 1, 1), msg = "lam must be positive and finite"),
    list(lam = c(1, -2, 1, 1, 1), msg = "lam must be positive and finite"),
    list(y = replace(d$y, 2, NA), msg = "y must not contain missing"),
    list(tau2 = 0, msg = "tau2 must be positive and finite"),
    list(nu = -1, msg = "nu must be positive and finite"),
    list(alpha = Inf, msg = "alpha must be positive and finite"),
    list(alpha = NaN, msg = "alpha must be positive and finite"))
  for (cs in cases) {
    cond <- do.call(zcondition, c("sregdpgen", unname(modifyList(base, cs[names(cs) != "msg"]))))
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), cs$msg, fixed = TRUE)
  }
})

test_that("the particle estimates equal the same particles written in R", {
  for (n in c(1, 2, 7)) {
    d <- dpm_data(n, seed = 6)
    set.seed(2)
    r <- zcall("likdpm", d$y, d$xb, 0.9, 1.7, 6, 40L)
    after <- runif(1)
    set.seed(2)
    ref <- dpm_lik_ref(d$y, d$xb, 0.9, 1.7, 6, 40)
    expect_identical(runif(1), after)
    expect_identical(dim(r), c(1L, 40L))
    expect_equal(r, ref, tolerance = 1e-12)
  }
  # one observation: every particle is the Student-t log density
  expect_equal(drop(r1 <- zcall("likdpm", 0.3, 0.1, 2, 1, 5, 3L)),
               rep(dt(0.2 / sqrt(2), 5, log = TRUE) - log(2) / 2, 3), tolerance = 1e-12)
})

test_that("the particle average is the exact likelihood over all set partitions", {
  # every set partition of 1..n as a label vector in restricted growth form
  partitions <- function(n) {
    out <- list(1L)
    for (i in seq_len(n - 1) + 1) out <- unlist(lapply(out, function(p)
      lapply(seq_len(max(p) + 1), function(c) c(p, c))), recursive = FALSE)
    out
  }
  # the Chinese-restaurant prior of a partition times each cluster's marginal
  # under the gamma scale mixture, in closed form
  exact <- function(e, tau2, alpha, nu) {
    n <- length(e)
    sum(vapply(partitions(n), function(p) {
      sizes <- tabulate(p)
      lprior <- length(sizes) * log(alpha) + sum(lgamma(sizes)) + lgamma(alpha) - lgamma(alpha + n)
      lclus <- vapply(seq_along(sizes), function(j) {
        nj <- sizes[j]; sj <- sum(e[p == j]^2) / tau2
        (nu / 2) * log(nu / 2) - lgamma(nu / 2) - nj / 2 * log(2 * pi * tau2) +
          lgamma((nu + nj) / 2) - (nu + nj) / 2 * log((nu + sj) / 2)
      }, 0)
      exp(lprior + sum(lclus))
    }, 0))
  }
  expect_length(partitions(4), 15)
  for (cs in list(list(n = 3, tau2 = 0.7, alpha = 0.8, nu = 3),
                  list(n = 4, tau2 = 1.3, alpha = 2.5, nu = 5))) {
    d <- dpm_data(cs$n, seed = 10)
    d$y[1] <- d$y[1] + 3  # an outlier, so that the partitions differ
    ex <- exact(d$y - d$xb, cs$tau2, cs$alpha, cs$nu)
    for (seed in 1:3) {
      set.seed(seed)
      L <- exp(drop(zcall("likdpm", d$y, d$xb, cs$tau2, cs$alpha, cs$nu, 4000L)))
      se <- sd(L) / sqrt(length(L))
      expect_lt(abs(mean(L) - ex), 4 * se)
    }
  }
})

test_that("the particle estimate's bad arguments give R errors", {
  base <- list(y = c(1, 2, 3), xb = c(0, 0, 0), tau2 = 1, alpha = 1, nu = 5, M = 10L)
  cases <- list(
    list(y = numeric(), xb = numeric(), msg = "y must not be empty"),
    list(xb = c(0, 0), msg = "xb must have the length of y (3), not 2"),
    list(xb = c(0, NA, 0), msg = "xb must not contain missing"),
    list(M = -1L, msg = "M must be at least 0 (got -1)"),
    list(M = NA_integer_, msg = "M must not be NA"),
    list(tau2 = -1, msg = "tau2 must be positive and finite"),
    list(alpha = 0, msg = "alpha must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"))
  for (cs in cases) {
    cond <- do.call(zcondition, c("likdpm", unname(modifyList(base, cs[names(cs) != "msg"]))))
    expect_s3_class(cond, "error")
    expect_match(conditionMessage(cond), cs$msg, fixed = TRUE)
  }
  # no particle gives an empty row and takes no uniform, even without data
  set.seed(1)
  expect_identical(zcall("likdpm", numeric(), numeric(), 1, 1, 5, 0L), matrix(0, 1, 0))
  expect_identical(runif(1), {set.seed(1); runif(1)})
})
