# Forward filtering, backward sampling of the log volatilities.

# The filter's moments and the backward draw, written from the model; the
# normals are drawn last state first.
sv_ffbs <- function(theta, ys, Mix) {
  p <- sv_par(theta)
  n <- length(ys)
  a <- m <- R <- P <- numeric(n)
  mm <- p$mu; PP <- p$s2 / (1 - p$phi^2)
  for (t in seq_len(n)) {
    a[t] <- p$mu + p$phi * (mm - p$mu)
    R[t] <- p$s2 + p$phi^2 * PP
    K <- R[t] / (R[t] + Mix[t, 2])
    m[t] <- mm <- a[t] + K * (ys[t] - a[t] - Mix[t, 1])
    P[t] <- PP <- R[t] * (1 - K)
  }
  h <- numeric(n)
  h[n] <- m[n] + sqrt(P[n]) * rnorm(1)
  for (t in rev(seq_len(n - 1))) {
    z <- rnorm(1)
    # the conditional of h_t given the filter and h_{t+1}
    v <- 1 / (1 / P[t] + p$phi^2 / p$s2)
    mu <- v * (m[t] / P[t] + p$phi * (h[t + 1] - p$mu * (1 - p$phi)) / p$s2)
    h[t] <- mu + sqrt(v) * z
  }
  list(a = a, m = m, R = R, P = P, h = h)
}

test_that("hgenregsv returns the filter moments and the backward draw of the same stream", {
  for (cs in list(list(n = 30, theta = c(-0.4, 2, log(0.3)), seed = 31),
                  list(n = 1, theta = c(0.7, 1, log(0.5)), seed = 32),
                  list(n = 9, theta = c(0.2, 0, log(0.8)), seed = 33))) {
    d <- sv_data(cs$n, cs$theta, cs$seed)
    set.seed(cs$seed + 100)
    r <- zcall("hgenregsv", d$ys, d$Mix, cs$theta)
    after <- runif(1)
    set.seed(cs$seed + 100)
    w <- sv_ffbs(cs$theta, d$ys, d$Mix)
    expect_identical(runif(1), after)
    expect_identical(names(r), c("", "", "", "", "", "ht1tv", "httv", "omsqt1tv", "omsqttv", "htv"))
    expect_true(all(vapply(r[1:5], is.null, TRUE)))
    for (nm in names(r)[6:10]) expect_equal(dim(r[[nm]]), c(cs$n, 1L))
    expect_equal(c(r$ht1tv), w$a, tolerance = 1e-12)
    expect_equal(c(r$httv), w$m, tolerance = 1e-12)
    expect_equal(c(r$omsqt1tv), w$R, tolerance = 1e-12)
    expect_equal(c(r$omsqttv), w$P, tolerance = 1e-12)
    expect_equal(c(r$htv), w$h, tolerance = 1e-10)
    expect_true(all(r$omsqttv <= r$omsqt1tv))
  }
  # phi = 0: every prediction is the prior, and n = 1 starts from the
  # stationary variance
  th <- c(0.2, 0, log(0.8))
  r <- zcall("hgenregsv", c(1, -3), cbind(c(0, -1), c(1, 2)), th)
  expect_identical(c(r$ht1tv), c(0.2, 0.2))
  expect_equal(c(r$omsqt1tv), c(0.64, 0.64), tolerance = 1e-15)
})

test_that("the filtered moments are the dense conditional moments given the data so far", {
  theta <- c(-0.4, 2, log(0.3))
  d <- sv_data(12, theta, 41)
  r <- zcall("hgenregsv", d$ys, d$Mix, theta)
  for (t in c(1, 5, 12)) {
    S <- sv_hcov(theta, t)
    C <- S + diag(d$Mix[1:t, 2], t)
    k <- S[t, ] %*% solve(C)
    expect_equal(r$httv[t], c(theta[1] + k %*% (d$ys[1:t] - theta[1] - d$Mix[1:t, 1])),
                 tolerance = 1e-10)
    expect_equal(r$omsqttv[t], c(S[t, t] - k %*% S[, t]), tolerance = 1e-10)
  }
})

test_that("hgenregsv: the draws have the smoothing distribution", {
  # posterior of h given ystar, densely: mean and covariance of the path
  theta <- c(0.5, 1.5, log(0.6))
  d <- sv_data(4, theta, 51)
  S <- sv_hcov(theta, 4)
  C <- S + diag(d$Mix[, 2])
  mu <- c(theta[1] + S %*% solve(C, d$ys - theta[1] - d$Mix[, 1]))
  V <- S - S %*% solve(C, S)
  set.seed(52)
  N <- 4000
  H <- replicate(N, c(zcall("hgenregsv", d$ys, d$Mix, theta)$htv))
  se <- sqrt(diag(V) / N)
  expect_true(all(abs(rowMeans(H) - mu) < 4 * se))
  expect_true(all(abs(apply(H, 1, var) / diag(V) - 1) < 4 * sqrt(2 / N)))
})

test_that("hgenregsv: short theta, short Mix and n = 0 give errors", {
  oob <- "Mat::operator(): index out of bounds"
  Mix <- cbind(c(0, -1), c(1, 2))
  expect_error(zcall("hgenregsv", c(1, 2), Mix, c(0, 1)), oob, fixed = TRUE)
  expect_error(zcall("hgenregsv", c(1, 2, 3), Mix, c(0, 1, 0)), oob, fixed = TRUE)
  expect_error(zcall("hgenregsv", c(1, 2), Mix[, 1, drop = FALSE], c(0, 1, 0)), oob, fixed = TRUE)
  # n = 0: one normal drawn, then the missing last state
  set.seed(7)
  expect_error(zcall("hgenregsv", numeric(0), matrix(0, 0, 2), c(0, 1, 0)), oob, fixed = TRUE)
  u <- runif(1)
  set.seed(7)
  rnorm(1)
  expect_identical(runif(1), u)
})
