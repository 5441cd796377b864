# The stochastic-volatility state space: component draw, Kalman likelihood,
# its gradient and outer-product information.

test_that("loglikregsv is the dense log density of ystar", {
  cases <- list(
    list(n = 1, theta = c(-0.5, 1.2, log(0.4)), seed = 1),
    list(n = 7, theta = c(0.3, 2.5, log(0.2)), seed = 2),
    list(n = 25, theta = c(-1, -0.8, log(0.7)), seed = 3),
    list(n = 40, theta = c(2, 4, log(0.15)), seed = 4),
    list(n = 12, theta = c(0.1, 0, log(0.5)), seed = 5))
  for (cs in cases) {
    d <- sv_data(cs$n, cs$theta, cs$seed)
    ll <- zcall("loglikregsv", cs$theta, d$ys, d$Mix)
    expect_equal(ll, sv_dense_loglik(cs$theta, d$ys, d$Mix), tolerance = 1e-11)
    # a fourth element of theta and further rows and columns of Mix are ignored
    Mix2 <- cbind(rbind(d$Mix, c(5, 5)), 9)
    expect_identical(zcall("loglikregsv", c(cs$theta, 7), d$ys, Mix2), ll)
  }
  # phi = 0: independent observations N(mu + c_t, sigma^2 + v_t)
  d <- sv_data(6, c(0.1, 0, log(0.5)), 6)
  expect_equal(zcall("loglikregsv", c(0.1, 0, log(0.5)), d$ys, d$Mix),
               sum(dnorm(d$ys, 0.1 + d$Mix[, 1], sqrt(0.25 + d$Mix[, 2]), log = TRUE)),
               tolerance = 1e-13)
})

test_that("the gradient agrees with finite differences and the information with its definition", {
  for (cs in list(list(n = 30, theta = c(-0.4, 2, log(0.3)), seed = 11),
                  list(n = 5, theta = c(1, -0.5, log(1.2)), seed = 12))) {
    d <- sv_data(cs$n, cs$theta, cs$seed)
    g <- zcall("loglikgradregsv0", cs$theta, d$ys, d$Mix)
    expect_equal(dim(g), c(3L, 1L))
    fd <- sapply(1:3, function(j) {
      e <- replace(numeric(3), j, 1e-5)
      (sv_dense_loglik(cs$theta + e, d$ys, d$Mix) - sv_dense_loglik(cs$theta - e, d$ys, d$Mix)) / 2e-5
    })
    expect_equal(c(g), fd, tolerance = 1e-7)
    # g_t is the gradient of log p(ystar_t | ystar_1..t-1): differences of the
    # gradients of the prefixes
    G <- sapply(seq_len(cs$n), function(t) {
      c(zcall("loglikgradregsv0", cs$theta, d$ys[1:t], d$Mix)) -
        if (t > 1) c(zcall("loglikgradregsv0", cs$theta, d$ys[1:(t - 1)], d$Mix)) else 0
    })
    V <- zcall("loglikVinvregsv0", cs$theta, d$ys, d$Mix)
    expect_equal(V, G %*% t(G), tolerance = 1e-10)
    expect_identical(V, t(V))
    expect_gte(min(eigen(V, symmetric = TRUE)$values), -1e-10 * max(abs(V)))
  }
})

test_that("n = 0 and sizes that do not fit", {
  th <- c(0, 1, -1)
  none <- matrix(0, 0, 2)
  expect_identical(zcall("loglikregsv", th, numeric(0), none), 0)
  expect_identical(zcall("loglikregsv", th, numeric(0), matrix(0, 0, 0)), 0)
  expect_identical(zcall("loglikgradregsv0", th, numeric(0), none), matrix(0, 3, 1))
  expect_identical(zcall("loglikVinvregsv0", th, numeric(0), none), matrix(0, 3, 3))
  oob <- "Mat::operator(): index out of bounds"
  ys <- c(0.1, -2, 1)
  Mix <- cbind(rep(-1, 3), rep(2, 3))
  for (f in c("loglikregsv", "loglikgradregsv0", "loglikVinvregsv0")) {
    expect_error(zcall(f, c(0, 1), ys, Mix), oob, fixed = TRUE)
    expect_error(zcall(f, c(0, 1), numeric(0), none), oob, fixed = TRUE)
    expect_error(zcall(f, th, ys, Mix[1:2, ]), oob, fixed = TRUE)
    expect_error(zcall(f, th, ys, Mix[, 1, drop = FALSE]), oob, fixed = TRUE)
  }
})

test_that("sgenlmx draws each component by one uniform against the cumulative weights", {
  tab <- zcall("makemixt_")
  set.seed(21)
  n <- 60
  h <- c(rnorm(n - 6), 0, 0, 0, 0, 0, 0)
  ys <- c(h[1:(n - 6)] + log(rchisq(n - 6, 1)), -20, 2, 200, -200, 95, -125)
  set.seed(5)
  r <- zcall("sgenlmx", ys, c(h, 99))
  after <- runif(1)
  set.seed(5)
  lab <- integer(n)
  for (t in seq_len(n)) {
    lw <- log(tab[, 1]) + dnorm(ys[t], h[t] + tab[, 2], sqrt(tab[, 3]), log = TRUE)
    w <- exp(lw - max(lw))
    lab[t] <- which(runif(1) < cumsum(w / sum(w)))[1]
  }
  expect_identical(runif(1), after)
  expect_equal(dim(r), c(n, 2L))
  expect_identical(r, tab[lab, 2:3])
  # the far observations take the widest component, not the first
  expect_identical(lab[c(n - 5, n - 3, n - 2, n - 1, n)], rep(10L, 5))
})

test_that("sgenlmx: empty input draws nothing; bad sizes and values give errors", {
  set.seed(3)
  r <- zcall("sgenlmx", numeric(0), numeric(0))
  expect_identical(r, matrix(0, 0, 2))
  u <- runif(1)
  set.seed(3)
  expect_identical(runif(1), u)
  expect_error(zcall("sgenlmx", c(1, 2, 3), c(0, 0)),
               "Mat::operator(): index out of bounds", fixed = TRUE)
  for (bad in list(c(NaN, 0), c(-Inf, 0), c(Inf, 0)))
    expect_error(zcall("sgenlmx", bad, c(0, 0)),
                 "sgenlmx: observation 1 has no component probabilities", fixed = TRUE)
  expect_error(zcall("sgenlmx", c(0, 1), c(0, NA)),
               "sgenlmx: observation 2 has no component probabilities", fixed = TRUE)
})
