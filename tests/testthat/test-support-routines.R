# The three registered routines of the sampler-support blocks.

test_that("betaregupdate returns the conditional mean and the factor of the precision", {
  set.seed(11)
  n <- 30; k <- 3
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  y <- X %*% c(1, -2, 0.5) + rnorm(n)
  B0inv <- solve(diag(c(4, 2, 1)) + 0.3)
  B0ib0 <- B0inv %*% c(0.5, 0, -1)
  s2 <- 1.7
  r <- zcall("betaregupdate", y, X, s2, B0ib0, B0inv)
  expect_identical(names(r), c("bhat", "Lp"))
  P <- B0inv + crossprod(X) / s2
  P <- (P + t(P)) / 2
  expect_equal(dim(r$bhat), c(k, 1L))
  expect_equal(r$bhat, solve(P, B0ib0 + crossprod(X, y) / s2), tolerance = 1e-12)
  expect_equal(r$Lp, chol(P), tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(r$Lp[lower.tri(r$Lp)], rep(0, 3))

  # orthogonal columns and a diagonal prior give a diagonal factor
  Xd <- diag(c(2, 3))
  d <- zcall("betaregupdate", matrix(c(1, 1)), Xd, 2, matrix(c(0, 0)), diag(c(1, 5)))
  expect_equal(d$Lp, diag(sqrt(c(1 + 4 / 2, 5 + 9 / 2))), tolerance = 1e-14)
})

test_that("betaregupdate raises the library's errors for bad shapes and a singular precision", {
  X <- matrix(rnorm(8), 4)
  e <- zcondition("betaregupdate", matrix(rnorm(5)), X, 1, matrix(0, 2), diag(2))
  expect_match(conditionMessage(e), "matrix multiplication")
  e <- zcondition("betaregupdate", matrix(rnorm(4)), X, 1, matrix(0, 2), diag(3))
  expect_match(conditionMessage(e), "addition")
  # an indefinite prior precision: the factor fails
  e <- zcondition("betaregupdate", matrix(rnorm(4)), X * 0, 1, matrix(0, 2), diag(c(1, -1)))
  expect_s3_class(e, "error")
})

test_that("paramb_ gives the beta prior with the requested mean and standard deviation", {
  cases <- rbind(c(0.5, 0.25, 1.5, 1.5), c(0.25, 0.25, 0.5, 1.5))
  for (i in seq_len(nrow(cases))) {
    r <- zcall("paramb_", cases[i, 1], cases[i, 2])
    expect_identical(names(r), c("a", "b"))
    expect_equal(unlist(r), c(a = cases[i, 3], b = cases[i, 4]), tolerance = 1e-14)
  }
  for (mom in list(c(0.3, 0.1), c(0.9, 0.05), c(0.02, 0.01))) {
    r <- zcall("paramb_", mom[1], mom[2])
    expect_length(r$a, 1L)
    m1 <- integrate(function(x) x * dbeta(x, r$a, r$b), 0, 1, rel.tol = 1e-10)$value
    m2 <- integrate(function(x) x^2 * dbeta(x, r$a, r$b), 0, 1, rel.tol = 1e-10)$value
    expect_equal(m1, mom[1], tolerance = 1e-7)
    expect_equal(sqrt(m2 - m1^2), mom[2], tolerance = 1e-7)
  }
})

test_that("zgenbinprobit equals the inversion formula on the same stream", {
  set.seed(3)
  n <- 50L
  y <- rbinom(n, 1, 0.5)
  mu <- rnorm(n, sd = 2)
  sl <- sqrt(rgamma(n, 3, 3))
  set.seed(99)
  z <- zcall("zgenbinprobit", y, n, mu, sl)
  after <- runif(1)
  set.seed(99)
  u <- runif(n)
  expect_identical(runif(1), after)
  p <- pnorm(-(mu * sl))
  a <- u * p * (1 - 2 * y) + (p + u) * y
  expect_identical(dim(z), c(n, 1L))
  expect_identical(z[, 1], mu + qnorm(a) / sl)
  expect_true(all(z[y == 1] > 0) && all(z[y == 0] < 0))
})

test_that("zgenbinprobit stays finite and on the right side far in the tails", {
  # the probability below 0 rounds to 0 (y = 0) or to 1 (y = 1)
  mu <- c(40, -40, 9, -9, 1e3, -1e3)
  y <- c(0, 1, 0, 1, 0, 1)
  sl <- c(1, 1, 1, 1, 1, 2)
  set.seed(5)
  z <- zcall("zgenbinprobit", y, 6L, mu, sl)[, 1]
  expect_true(all(is.finite(z)))
  expect_true(all(z[y == 1] > 0) && all(z[y == 0] < 0))
  # the draw inverts the selected tail at the same uniform: check the identity
  # on the log scale, where the far tails are representable
  set.seed(5)
  u <- runif(6)
  t0 <- -mu * sl
  lt <- ifelse(y == 0, pnorm((z - mu) * sl, log.p = TRUE),
               pnorm((z - mu) * sl, lower.tail = FALSE, log.p = TRUE))
  target <- ifelse(y == 0, log(u) + pnorm(t0, log.p = TRUE),
                   log1p(-u) + pnorm(t0, lower.tail = FALSE, log.p = TRUE))
  expect_equal(lt, target, tolerance = 1e-9)
  # many draws where p is exactly 1 (y = 1) or 0 (y = 0): right side, finite
  m <- 500
  yy <- rep(0:1, m / 2)
  mm <- ifelse(yy == 1, -12, 39)
  zz <- zcall("zgenbinprobit", yy, m, mm, rep(1, m))[, 1]
  expect_true(all(is.finite(zz)))
  expect_true(all(sign(zz) == 2 * yy - 1))
})

test_that("zgenbinprobit keeps every draw finite and on its side however far the tail", {
  # the call of the report: cancelled to 0, wrong side, or infinite before
  set.seed(1)
  z <- zcall("zgenbinprobit", c(0, 0, 1, 0), 4L, c(1e10, 1e300, -1e10, 1e6), rep(1, 4))[, 1]
  after <- runif(1)
  expect_true(all(is.finite(z)))
  expect_true(all(z[c(1, 2, 4)] < 0) && z[3] > 0)
  # still one uniform each
  set.seed(1)
  runif(4)
  expect_identical(runif(1), after)
  # a table of far means, both sides, both responses, several precisions:
  # each row gets many seeded uniforms
  cases <- expand.grid(mu = c(1e6, 1e7, 1e8, 1e10, 1e20, 1e100, 1e200, 1e300, .Machine$double.xmax),
                       sign = c(-1, 1), y = 0:1, sl = c(1e-3, 1, 1e3))
  m <- 200
  rows <- rep(seq_len(nrow(cases)), each = m)
  mu <- (cases$sign * cases$mu)[rows]
  y <- cases$y[rows]
  sl <- cases$sl[rows]
  set.seed(7)
  z <- zcall("zgenbinprobit", y, length(y), mu, sl)[, 1]
  expect_true(all(is.finite(z)))
  expect_true(all(z[y == 1] > 0) && all(z[y == 0] < 0))
})

test_that("zgenbinprobit far in the tail draws the truncated normal", {
  # Where R's log tail can still be differenced (a = |mu| s up to a few 1e4),
  # each draw inverts its own uniform: log P(X > a + e) - log P(X > a) is
  # log(1 - u) for y = 1 and log(u) for y = 0, e = |z| s the excess.
  for (cs in list(c(1, -1e4, 1), c(0, 2e4, 1), c(1, -3e3, 10), c(0, 1e5, 0.5))) {
    n <- 400
    y <- rep(cs[1], n); mu <- rep(cs[2], n); sl <- rep(cs[3], n)
    set.seed(8)
    z <- zcall("zgenbinprobit", y, n, mu, sl)[, 1]
    set.seed(8)
    u <- runif(n)
    a <- abs(cs[2] * cs[3])
    e <- abs(z) * cs[3]
    lhs <- pnorm(a + e, lower.tail = FALSE, log.p = TRUE) - pnorm(a, lower.tail = FALSE, log.p = TRUE)
    rhs <- if (cs[1] == 1) log1p(-u) else log(u)
    # the differenced log tails carry the rounding of a^2/2 and of a + e,
    # each of order a^2 eps (the worst draw comes to about a^2 eps)
    expect_lt(max(abs(lhs - rhs)), 4 * a^2 * .Machine$double.eps)
  }
  # Further out a e follows its limit, the standard exponential: the mean
  # excess is h - a for the hazard h, which is 1/a - 2/a^3 + ..., so the mean
  # of a e differs from 1 by less than 2/a^2. Mean and a tail fraction
  # within four Monte Carlo standard errors, both responses.
  n <- 20000
  for (mu in c(1e8, 1e150, 1e300)) {
    for (yy in 0:1) {
      set.seed(9)
      z <- zcall("zgenbinprobit", rep(yy, n), n, rep(if (yy == 1) -mu else mu, n), rep(1, n))[, 1]
      ae <- mu * abs(z)
      expect_lt(abs(mean(ae) - 1), 4 / sqrt(n))
      q <- exp(-1)
      expect_lt(abs(mean(ae > 1) - q), 4 * sqrt(q * (1 - q) / n))
    }
  }
})

test_that("zgenbinprobit puts no draw on the wrong side where 1 - p rounds coarsely", {
  # mu = -7, y = 1: 1 - p is 1.3e-12, so a small u adds less to p than its
  # rounding and the quantile can fall at the truncation point; about 5 in
  # 1e5 such draws used to come out negative (which draws move, and to what,
  # is checked against the inversion formula in the C++ tests)
  n <- 2e5
  set.seed(2)
  z <- zcall("zgenbinprobit", rep(1, n), n, rep(-7, n), rep(1, n))[, 1]
  expect_true(all(z > 0))
})

test_that("zgenbinprobit draws the truncated normal", {
  # mu = 0, unit scale: |N(0, 1)| with the sign of the response
  n <- 4000
  set.seed(21)
  y <- rep(0:1, n / 2)
  z <- zcall("zgenbinprobit", y, n, rep(0, n), rep(1, n))[, 1]
  se <- sqrt((1 - 2 / pi) / n)
  expect_lt(abs(mean(abs(z)) - sqrt(2 / pi)), 4 * se)
  expect_true(all(sign(z) == 2 * y - 1))
})

test_that("zgenbinprobit raises a size error when the lengths disagree", {
  e <- zcondition("zgenbinprobit", c(0, 1), 2L, c(0, 1, 2), c(1, 1))
  expect_match(conditionMessage(e), "element-wise multiplication")
  # a count beyond the data is refused before the draws are sized by it
  e <- zcondition("zgenbinprobit", c(0, 1), 3L, c(0, 1), c(1, 1))
  expect_identical(conditionMessage(e), "n must not exceed 2 (got 3)")
  e <- zcondition("zgenbinprobit", c(0, 1, 1), 2L, c(0, 1), c(1, 1))
  expect_match(conditionMessage(e), "element-wise multiplication")
  expect_length(zcall("zgenbinprobit", numeric(0), 0L, numeric(0), numeric(0)), 0L)
})
