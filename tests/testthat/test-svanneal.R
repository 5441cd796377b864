# The simulated-annealing mode search of the state-space likelihood.

rha <- function(x) sign(x) * floor(abs(x) + 0.5)  # halves away from zero

# The search written from its rules: f is the objective; returns the best
# point, the number of stages and whether the rejection limit ended it.
sa_replay <- function(theta, f, T0, tfac, L0, nstages) {
  d <- length(theta)
  top <- log(0.01) - log(T0)
  J1 <- if (top == 0) 0 else min(max(rha(top / log(tfac)), -2^31), 2^31 - 1)
  if (J1 >= nstages && !isTRUE(exp(log(T0) + nstages * log(tfac)) > 0.01)) J1 <- nstages
  J <- max(J1, rha(d / 2 + 3))
  cur <- best <- theta
  fcur <- fbest <- f(theta)
  s <- 1; r <- 0; Temp <- T0; len <- L0
  for (i in seq_len(J)) {
    if (i > 1) { Temp <- Temp * tfac; len <- len + 5 }
    moves <- trunc(len); acc <- 0
    for (g in seq_len(max(moves, 0))) {
      prop <- cur
      k <- ceiling(runif(1) * d)
      prop[k] <- cur[k] + rnorm(1) / s
      fp <- f(prop)
      if (isTRUE(fp > fbest)) { best <- prop; fbest <- fp }
      delta <- fp - fcur
      w <- if (isTRUE(delta > 1e-5)) 1 else exp(delta / Temp)
      if (isTRUE(runif(1) < w)) { cur <- prop; fcur <- fp; acc <- acc + 1; r <- 0 } else {
        r <- r + 1
        if (r > 100) return(list(best = best, J = J, early = TRUE))
      }
    }
    rate <- acc / moves
    if (!is.nan(rate)) {
      if (rate > 0.7) s <- s / (1 + 2 * (rate - 0.7) / 0.3)
      else if (rate < 0.3) s <- s * (1 + 2 * (0.3 - rate) / 0.3)
    }
  }
  list(best = best, J = J, early = FALSE)
}

test_that("the stage schedule and the draws per move, on a flat objective", {
  flat <- function(th) 0
  none <- matrix(0, 0, 2)
  cases <- list(
    list(T0 = 1, tfac = 0.5, L0 = 10, ns = 3L, J = 7, d = 3),
    list(T0 = 10, tfac = 0.8, L0 = 1, ns = 3L, J = 31, d = 3),
    list(T0 = 10, tfac = 0.8, L0 = 1, ns = 100L, J = 31, d = 3),
    list(T0 = 1, tfac = 0.5, L0 = 10.7, ns = 3L, J = 7, d = 3),
    list(T0 = 1, tfac = 0.5, L0 = 0.5, ns = 3L, J = 7, d = 3),
    list(T0 = 0.001, tfac = 1, L0 = 2, ns = 9L, J = 9, d = 3),
    list(T0 = 0.001, tfac = 1, L0 = 2, ns = -4L, J = 5, d = 3),
    list(T0 = 1, tfac = 1, L0 = 2, ns = 50L, J = 5, d = 3),
    list(T0 = 0.01, tfac = 1, L0 = 2, ns = 50L, J = 5, d = 3),
    list(T0 = 100, tfac = 0.9, L0 = 3, ns = 2L, J = 87, d = 6),
    list(T0 = 1e-6, tfac = 0.5, L0 = 3, ns = 2L, J = 7, d = 8))
  for (cs in cases) {
    theta <- seq(-1, 1, length.out = cs$d)
    set.seed(61)
    r <- zcall("saregsv", theta, numeric(0), none, cs$T0, cs$tfac, cs$L0, cs$ns)
    after <- runif(1)
    set.seed(61)
    w <- sa_replay(theta, flat, cs$T0, cs$tfac, cs$L0, cs$ns)
    expect_identical(w$J, cs$J)
    expect_false(w$early)
    # no move improves on theta, so theta itself comes back
    expect_identical(r, matrix(theta))
    expect_identical(runif(1), after)
  }
})

test_that("saregsv replays in R on data, and finds the maximum", {
  theta <- c(-0.5, 2, log(0.3))
  d <- sv_data(150, theta, 71)
  f <- function(th) zcall("loglikregsv", th, d$ys, d$Mix)
  start <- c(0, 0, 0)
  for (cs in list(list(T0 = 1, tfac = 0.5, L0 = 10, seed = 72),
                  list(T0 = 5, tfac = 0.8, L0 = 4, seed = 73))) {
    set.seed(cs$seed)
    r <- zcall("saregsv", start, d$ys, d$Mix, cs$T0, cs$tfac, cs$L0, 20L)
    after <- runif(1)
    set.seed(cs$seed)
    w <- sa_replay(start, f, cs$T0, cs$tfac, cs$L0, 20L)
    expect_identical(c(r), w$best)
    expect_identical(runif(1), after)
  }
  opt <- optim(start, function(th) -f(th), method = "BFGS")
  set.seed(74)
  r <- zcall("saregsv", start, d$ys, d$Mix, 10, 0.8, 20, 20L)
  expect_gte(f(r), f(start))
  expect_lt(-opt$value - f(r), 0.05)
  # from the maximum at a temperature near zero nearly every move is
  # rejected, and 101 rejections in a row end the search
  set.seed(75)
  r <- zcall("saregsv", opt$par, d$ys, d$Mix, 1e-8, 0.5, 30, 20L)
  after <- runif(1)
  set.seed(75)
  w <- sa_replay(opt$par, f, 1e-8, 0.5, 30, 20L)
  expect_true(w$early)
  expect_identical(c(r), w$best)
  expect_identical(runif(1), after)
  expect_gte(f(r), -opt$value)
  # elements beyond the third take part in the moves but not in the objective
  set.seed(76)
  r4 <- zcall("saregsv", c(start, 5), d$ys, d$Mix, 1, 0.5, 10, 3L)
  set.seed(76)
  expect_identical(c(r4), sa_replay(c(start, 5), f, 1, 0.5, 10, 3L)$best)
})

test_that("saregsv: counts that are no number or do not fit an int give errors", {
  none <- matrix(0, 0, 2)
  th <- c(0, 1, 0)
  nan <- "saregsv: the number of stages is not a number"
  for (a in list(c(-1, 0.5), c(1, 0), c(1, -0.5), c(NaN, 0.5), c(1, NaN), c(0, 0)))
    expect_error(zcall("saregsv", th, numeric(0), none, a[1], a[2], 10, 3L), nan, fixed = TRUE)
  fit <- "saregsv: the stage lengths L0, L0 + 5, ... must fit an int"
  for (L0 in c(1e10, 2147483647, NaN, -Inf, -1e10))
    expect_error(zcall("saregsv", th, numeric(0), none, 1, 0.5, L0, 3L), fit, fixed = TRUE)
  # tfac = 1 below 0.01 asks for nstages stages, each longer by 5
  expect_error(zcall("saregsv", th, numeric(0), none, 0.001, 1, 10, 500000000L), fit, fixed = TRUE)
  expect_error(zcall("saregsv", c(0, 1), numeric(0), none, 1, 0.5, 10, 3L),
               "Mat::operator(): index out of bounds", fixed = TRUE)
  expect_error(zcall("saregsv", th, c(1, 2), matrix(0, 1, 2), 1, 0.5, 10, 3L),
               "Mat::operator(): index out of bounds", fixed = TRUE)
})

test_that("saregsv: a start where the objective is NaN is an error; at -Inf the search moves", {
  set.seed(1)
  n <- 100
  ys <- log(rnorm(n)^2) + 0.5
  Mix <- cbind(rep(-1.27, n), rep(4.93, n))
  # phi rounds to 1 from theta[2] = 36.7 on: NaN over n observations, -Inf
  # over one
  start <- c(0, 37, log(0.3))
  set.seed(5)
  e <- zcondition("saregsv", start, ys, Mix, 1, 0.5, 10, 10L)
  after <- runif(1)
  set.seed(5)
  expect_identical(runif(1), after)
  expect_identical(conditionMessage(e), paste(
    "saregsv: the objective at the start point is NaN or Inf (got NaN):",
    "no proposal can improve on it, so the search cannot move from it"))
  # every finite proposal improves on -Inf: the search leaves the start
  expect_identical(zcall("loglikregsv", start, ys[1], Mix[1, , drop = FALSE]), -Inf)
  set.seed(5)
  r <- zcall("saregsv", start, ys[1], Mix[1, , drop = FALSE], 1, 0.5, 10, 10L)
  expect_false(identical(c(r), start))
  expect_true(is.finite(zcall("loglikregsv", c(r), ys[1], Mix[1, , drop = FALSE])))
})
