# Poisson regression: the Newton mode and the independence Metropolis-Hastings
# sampler with its marginal likelihood.

poissdata <- function(n, beta, seed = 1) {
  set.seed(seed)
  k <- length(beta)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  offset <- log(runif(n, 0.5, 2))
  y <- rpois(n, exp(drop(X %*% beta) + offset))
  list(y = y, X = X, offset = offset, k = k)
}

# The sampler's routine is registered only once the blocks under it are built.
skip_if_no_sampler <- function() {
  live <- tryCatch({ getNativeSymbolInfo("_zuk_poissreg_", "zuk"); TRUE },
                   error = function(e) FALSE)
  skip_if_not(live, "_zuk_poissreg_ is not registered in this build")
}

# Log posterior kernel of the model: Poisson log-likelihood plus the normal
# log prior with precision B0inv.
logpost_r <- function(b, d, b0, B0inv) {
  eta <- drop(d$X %*% b) + d$offset
  sum(d$y * eta - exp(eta) - lgamma(d$y + 1)) +
    0.5 * determinant(B0inv)$modulus[1] - length(b) / 2 * log(2 * pi) -
    0.5 * drop(t(b - b0) %*% B0inv %*% (b - b0))
}

test_that("the Newton mode maximises the log posterior and matches glm", {
  d <- poissdata(300, c(0.5, 0.3, -0.4))
  b0 <- c(0.2, 0, 0); B0inv <- diag(c(4, 2, 1))
  r <- zcall("betanewtpoiss", d$y, d$X, d$offset, b0, B0inv)
  expect_named(r, c("mu", "grad", "V", "Vinv"))
  expect_equal(lapply(r, dim), list(mu = c(3L, 1L), grad = c(3L, 1L),
                                    V = c(3L, 3L), Vinv = c(3L, 3L)))
  opt <- optim(rep(0, 3), function(b) -logpost_r(b, d, b0, B0inv),
               method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
  expect_equal(drop(r$mu), opt$par, tolerance = 1e-5)
  expect_equal(r$V %*% r$Vinv, diag(3), tolerance = 1e-10)

  fit <- glm(d$y ~ d$X - 1, family = poisson, offset = d$offset,
             control = glm.control(epsilon = 1e-14, maxit = 100))
  r0 <- zcall("betanewtpoiss", d$y, d$X, d$offset, b0, diag(0, 3))
  expect_equal(drop(r0$mu), unname(coef(fit)), tolerance = 1e-8)
  expect_equal(r0$V, unname(vcov(fit)), tolerance = 1e-6)
})

test_that("grad and the curvature belong to the point one Newton step before mu", {
  d <- poissdata(60, c(1, -0.5))
  b0 <- c(0, 0); B0inv <- diag(0.5, 2)
  r <- zcall("betanewtpoiss", d$y, d$X, d$offset, b0, B0inv)
  # mu = b - H^-1 g = b + V g
  b <- r$mu - r$V %*% r$grad
  f <- exp(drop(d$X %*% b) + d$offset)
  expect_equal(r$grad, crossprod(d$X, d$y - f) - B0inv %*% (b - b0), tolerance = 1e-10)
  expect_equal(r$Vinv, B0inv + crossprod(d$X, d$X * f), tolerance = 1e-10)
  expect_lt(sum(abs(r$grad)), 1e-4)

  # k = 1 with a zero count: every result is 1 x 1; counts need not be whole
  # numbers, the log-factorial being the log-gamma function. The start
  # ignores the offset: with -3 it lies far below the mode, and the first
  # step overshoots far above it, a pass whose Newton decrement grows.
  x <- matrix(1, 6)
  for (cs in list(list(y = c(0, 2, 1, 4, 0, 3), off = 0),
                  list(y = c(0, 2.5, 1, 4, 0.25, 3), off = 0),
                  list(y = c(0, 2, 1, 4, 0, 3), off = -3))) {
    r1 <- zcall("betanewtpoiss", cs$y, x, rep(cs$off, 6), 0, matrix(1))
    expect_equal(lapply(r1, dim), list(mu = c(1L, 1L), grad = c(1L, 1L),
                                       V = c(1L, 1L), Vinv = c(1L, 1L)))
    # one-parameter mode: sum(y) - 6 exp(b + off) - b = 0
    root <- uniroot(function(b) sum(cs$y) - 6 * exp(b + cs$off) - b, c(-5, 10),
                    tol = 1e-14)$root
    expect_equal(drop(r1$mu), root, tolerance = 1e-9)
  }
})

test_that("a Newton search that turns non-finite is an R error", {
  # exp overflows in the first pass from either start
  expect_error(zcall("betanewtpoiss", c(1, 1), matrix(1, 2), c(800, -800), 0, matrix(0)),
               "produced a non-finite value", fixed = TRUE)
  expect_error(zcall("betanewtpoiss", c(1, 2, 3), matrix(1, 4), rep(0, 3), 0, matrix(1)),
               "y (3), offset (3) and the rows of X (4) must agree in length", fixed = TRUE)
  # R goes on working after the errors
  r <- zcall("betanewtpoiss", c(1, 2, 3), matrix(1, 3), rep(0, 3), 0, matrix(1))
  expect_true(is.finite(r$mu[1]))
  # exp overflows at the least-squares start, which ignores the offset; the
  # prior's start takes it out and finds the mode, sum(y) = 3 exp(b + 800)
  r <- zcall("betanewtpoiss", c(1, 2, 3), matrix(1, 3), rep(800, 3), 0, matrix(0))
  expect_equal(drop(r$mu), log(2) - 800, tolerance = 1e-12)
})

test_that("at counts where the gradient's rounding exceeds 1e-4 the mode is glm's", {
  # one ulp of the intercept moves X'(y - f) by several times 1e-4
  set.seed(1); n <- 20000; X <- cbind(1, matrix(rnorm(n * 2), n)); y <- rpois(n, 1e7)
  r <- zcall("betanewtpoiss", y, X, rep(0, n), rep(0, 3), diag(0, 3))
  fit <- glm(y ~ X - 1, family = poisson, control = glm.control(epsilon = 1e-14, maxit = 100))
  # both at their rounding floors, some 1e-8 posterior sd apart
  sdpost <- sqrt(diag(r$V))
  expect_lt(max(abs(drop(r$mu) - coef(fit)) / sdpost), 1e-6)
  # and the search did not stop while its steps still mattered
  expect_lt(max(abs(r$V %*% r$grad) / sdpost), 1e-6)
  # one count: sum(y) = exp(b), to an ulp of b
  r1 <- zcall("betanewtpoiss", 1e15, matrix(1), 0, 0, matrix(0))
  expect_equal(drop(r1$mu), log(1e15), tolerance = 1e-15)

  skip_if_no_sampler()
  m <- 400
  set.seed(2)
  out <- zcall("poissreg_", y, X, rep(0, n), rep(0, 3), diag(100, 3), 10, 0, 10L, m)
  # With a precision of 2e11 from the data against the prior's 0.01, the
  # posterior mean is the likelihood's mode to far below a sd. An independence
  # chain repeats its state with probability about 1 - rate, which inflates
  # the variance of the mean of its draws by (2 - rate) / rate.
  se <- apply(out$betam, 2, sd) * sqrt((2 - out$rate) / (out$rate * m))
  expect_lt(max(abs(drop(out$betast) - coef(fit)) / se), 4)
})

# Designs short of full column rank, each with the columns of X that span the
# rest: X = Z A, so the likelihood sees beta only through A beta.
rankdeficient <- list(
  collinear = list(y = c(1, 2, 3, 4), X = cbind(1, 1:4, 2 * (1:4)), r = 2),
  widerthanlong = list(y = c(1, 3), X = matrix(1:6, 2), r = 2),
  # rounding can let this X'X through the least-squares solve, with a start
  # so far out along the direction X cannot see that the search from it
  # breaks down
  overflowingstart = list(y = c(2, 5, 3, 1), r = 4, X = matrix(c(
    -0x1.34ce7b560b394p-7, 0x1.54d3645e5d021p-6, -0x1.a7d54bbe8bcc7p-4,
    -0x1.3ba16b5336857p-3, 0x1.a6c9a1948b888p-4, -0x1.226f921c7166ep-4,
    0x1.4e8012a72b608p-5, -0x1.c4795aa4bff8p-4, 0x1.63da677d254e1p-6,
    -0x1.c978189bd2f9ap-5, -0x1.e8bd137d8dffp-4, 0x1.6dc3a737bb448p-3,
    -0x1.ce7c50199975ap-4, -0x1.e06decfe9375ap-4, -0x1.a5ef69cace8bp-7,
    -0x1.607af468942eep-7, -0x1.03a5140fb7853p-3, 0x1.f773b0d76b882p-4,
    -0x1.32b551abfccbdp-2, -0x1.196b6f7ed428dp-2), 4)))

# A correlated proper prior of dimension k.
propercov <- function(k) 0.5 * diag(k) + 0.5

test_that("without full column rank the mode is that of the posterior", {
  for (nm in names(rankdeficient)) {
    cs <- rankdeficient[[nm]]
    n <- length(cs$y); k <- ncol(cs$X)
    offset <- log(seq_len(n)) / 2
    b0 <- seq(-0.5, 0.5, length.out = k); B0 <- propercov(k)
    r <- zcall("betanewtpoiss", cs$y, cs$X, offset, b0, solve(B0))
    expect_true(all(is.finite(unlist(r))), info = nm)
    # the log posterior is strictly concave: its only stationary point is the mode
    f <- exp(drop(cs$X %*% r$mu) + offset)
    g <- crossprod(cs$X, cs$y - f) - solve(B0, r$mu - b0)
    expect_lt(max(abs(g)), 1e-6, label = nm)
    # A beta has the normal prior N(A b0, A B0 A') and the likelihood of the
    # full-rank design Z, and the joint mode projects onto its mode
    Z <- cs$X[, seq_len(cs$r), drop = FALSE]
    A <- qr.solve(Z, cs$X)
    rz <- zcall("betanewtpoiss", cs$y, Z, offset, drop(A %*% b0),
                solve(A %*% B0 %*% t(A)))
    expect_equal(A %*% r$mu, rz$mu, tolerance = 1e-6, info = nm)
  }
  # without observations the posterior is the prior
  b0 <- c(0.5, -1); B0 <- propercov(2)
  r <- zcall("betanewtpoiss", numeric(0), matrix(0, 0, 2), numeric(0), b0, solve(B0))
  expect_equal(drop(r$mu), b0, tolerance = 1e-12)
  expect_equal(r$V, B0, tolerance = 1e-12)
  expect_equal(drop(r$grad), c(0, 0), tolerance = 1e-12)
})

test_that("a posterior that is flat along a direction X cannot see has no mode", {
  msg <- paste("X has collinear columns or fewer rows than columns, and the prior",
               "precision is numerically zero along a direction X cannot see:",
               "the Poisson posterior has no unique mode")
  cases <- list(
    # X (0, 2, -1)' = 0, and the prior is flat in the last two coefficients
    list(c(1, 2, 3, 4), cbind(1, 1:4, 2 * (1:4)), diag(c(1, 0, 0))),
    list(c(1, 3), matrix(1:6, 2), diag(0, 3)),
    list(numeric(0), matrix(0, 0, 2), diag(c(1, 0))))
  for (cs in cases) {
    k <- ncol(cs[[2]])
    expect_error(zcall("betanewtpoiss", cs[[1]], cs[[2]], rep(0, length(cs[[1]])),
                       rep(0, k), cs[[3]]), msg, fixed = TRUE)
  }
})

# X has full numerical rank, but X'X is singular to working precision: the
# third column is the first up to 1e-8.
nearcollinear <- local({
  x1 <- c(-0.43304349, -1.27128963, 0.8719012, 0.95356235)
  x2 <- c(0.18996116, -0.07665641, -2.21922443, 1.40199661)
  X <- cbind(x1, x2, x1 + 1e-8 * c(1.5, -0.75, 0.47, 0.1), deparse.level = 0)
  list(y = c(2, 1, 1, 0), X = X, offset = rep(0, 4), k = 3)
})

test_that("a near-collinear design of full rank finds the mode from the prior's start", {
  d <- nearcollinear
  expect_equal(qr(d$X, tol = 1e-12)$rank, 3)
  r <- zcall("betanewtpoiss", d$y, d$X, d$offset, rep(0, 3), diag(3))
  expect_equal(drop(r$mu), c(-0.187683, -0.206865, -0.187683), tolerance = 1e-5)
  f <- exp(drop(d$X %*% r$mu))
  expect_lt(max(abs(crossprod(d$X, d$y - f) - r$mu)), 1e-6)
})

# The sampler written in R from the same order of draws: per iteration k
# normals and a chi-square for the candidate, then one uniform; afterwards m
# candidates for the denominator.
poissreg_r <- function(d, b0, B0, nu, n0, m, seed) {
  k <- d$k
  B0inv <- solve(B0)
  md <- zcall("betanewtpoiss", d$y, d$X, d$offset, b0, B0inv)
  mu <- drop(md$mu); V <- md$V; Vinv <- md$Vinv
  U <- chol((V + t(V)) / 2)
  ldq <- lgamma((nu + k) / 2) - lgamma(nu / 2) - k / 2 * log(nu * pi) +
    0.5 * determinant(Vinv)$modulus[1]
  lq <- function(b) {
    e <- b - mu
    ldq - (nu + k) / 2 * log(1 + drop(t(e) %*% Vinv %*% e) / nu)
  }
  lp <- function(b) logpost_r(b, d, b0, B0inv)
  draw <- function() {
    z <- rnorm(k); g <- rchisq(1, nu)
    mu + drop(t(U) %*% z) / sqrt(g / nu)
  }
  set.seed(seed)
  beta <- mu; lt <- lp(beta); lqc <- lq(beta); acc <- 0
  betam <- matrix(0, m, k); lts <- lqs <- numeric(m)
  for (g in seq_len(n0 + m)) {
    cand <- draw(); a <- lp(cand); dq <- lq(cand)
    u <- runif(1)
    if (log(u) <= a - lt + lqc - dq) { beta <- cand; lt <- a; lqc <- dq; acc <- acc + 1 }
    if (g > n0) { betam[g - n0, ] <- beta; lts[g - n0] <- lt; lqs[g - n0] <- lqc }
  }
  bs <- colMeans(betam)
  lpis <- lp(bs); lqs_ <- lq(bs)
  num <- pmin(0, lpis + lqs - lts - lqs_)
  den <- vapply(seq_len(m), function(i) { cand <- draw(); min(0, lp(cand) + lqs_ - lpis - lq(cand)) }, 0)
  lme <- function(x) max(x) + log(mean(exp(x - max(x))))
  eta <- drop(d$X %*% bs) + d$offset
  loglik <- sum(d$y * eta - exp(eta) - lgamma(d$y + 1))
  priorbeta <- lpis - loglik
  postbeta <- lqs_ + lme(num) - lme(den)
  list(betam = betam, betast = matrix(bs), loglik = loglik, priorbeta = priorbeta,
       postbeta = postbeta, logmarg = priorbeta + loglik - postbeta,
       rate = acc / (n0 + m))
}

test_that("a short chain equals the same chain written in R", {
  skip_if_no_sampler()
  d <- poissdata(40, c(0.3, 0.6))
  b0 <- c(0, 0); B0 <- diag(c(4, 1))
  # few degrees of freedom make a heavy-tailed proposal, so that both
  # acceptances and rejections occur
  # the third case runs past the stretch of steps whose candidates are drawn
  # and evaluated together; the last keeps one draw, the least the sampler
  # takes (no standard error: each ordinate average needs one term)
  for (cs in list(list(nu = 1.5, n0 = 5, m = 30), list(nu = 8, n0 = 0, m = 25),
                  list(nu = 3, n0 = 250, m = 30), list(nu = 4, n0 = 10, m = 1))) {
    set.seed(11)
    out <- zcall("poissreg_", d$y, d$X, d$offset, b0, B0, cs$nu, 0, cs$n0, cs$m)
    ref <- poissreg_r(d, b0, B0, cs$nu, cs$n0, cs$m, 11)
    expect_named(out, c("betam", "betast", "loglik", "priorbeta", "postbeta",
                        "logmarg", "rate"))
    expect_equal(dim(out$betam), c(cs$m, 2L))
    expect_equal(dim(out$betast), c(2L, 1L))
    expect_equal(out, ref, tolerance = 1e-10)
    expect_equal(out$betast, matrix(colMeans(out$betam)), tolerance = 1e-14)
    expect_identical(out$logmarg, (out$priorbeta + out$loglik) - out$postbeta)
  }
  # at large n a stretch holds fewer candidates (about a hundred at n = 40000),
  # and both the chain and the denominator's draws cross its ends part way
  dl <- poissdata(40000, c(0.3, 0.6))
  set.seed(12)
  out <- zcall("poissreg_", dl$y, dl$X, dl$offset, b0, B0, 4, 0, 60, 150)
  # R adds the 40000 terms of a log-likelihood in another order, which moves
  # the ordinates by some 1e-9
  expect_equal(out, poissreg_r(dl, b0, B0, 4, 60, 150, 12), tolerance = 1e-8)
  # the rate counts the burn-in: with a long burn-in under a poor proposal the
  # share accepted after it differs from the share over all iterations
  set.seed(3)
  out <- zcall("poissreg_", d$y, d$X, d$offset, b0, B0, 1.5, 0, 20, 20)
  ref <- poissreg_r(d, b0, B0, 1.5, 20, 20, 3)
  expect_equal(out$rate, ref$rate)
  expect_equal(out$rate * 40, round(out$rate * 40))
})

test_that("without burn-in the rate is the share of new rows in betam", {
  skip_if_no_sampler()
  y <- c(0, 2, 1, 4, 0, 3); x <- matrix(1, 6)
  set.seed(5)
  out <- zcall("poissreg_", y, x, rep(0, 6), 0, matrix(10), 1, 0, 0, 50)
  md <- zcall("betanewtpoiss", y, x, rep(0, 6), 0, matrix(0.1))
  # the chain starts at the mode; a rejection repeats the row before
  rows <- out$betam[, 1]
  moved <- rows != c(md$mu[1], rows[-50])
  expect_equal(out$rate, mean(moved))
  expect_true(any(moved) && !all(moved))
})

test_that("logmarg agrees with a numerical integral for k = 1 and k = 2", {
  skip_if_no_sampler()
  reps <- 8
  check <- function(d, b0, B0, exact) {
    lm <- vapply(seq_len(reps), function(s) {
      set.seed(100 + s)
      zcall("poissreg_", d$y, d$X, d$offset, b0, B0, 10, 0, 200, 2000)$logmarg
    }, 0)
    # the tolerance is the Monte Carlo spread of the estimate over the runs
    tol <- qt(0.999, reps - 1) * sd(lm) / sqrt(reps)
    expect_lt(abs(mean(lm) - exact), tol)
  }
  d1 <- poissdata(30, 0.8, seed = 2); d1$X <- d1$X[, 1, drop = FALSE]
  B01 <- matrix(0.5)
  f1 <- function(b) vapply(b, function(bi) exp(logpost_r(bi, d1, 0.2, solve(B01))), 0)
  md <- zcall("betanewtpoiss", d1$y, d1$X, d1$offset, 0.2, solve(B01))
  s <- sqrt(md$V[1]); c1 <- md$mu[1]
  I1 <- integrate(f1, c1 - 12 * s, c1 + 12 * s, rel.tol = 1e-12)$value
  check(d1, 0.2, B01, log(I1))

  d2 <- poissdata(30, c(0.4, 0.5), seed = 4)
  b02 <- c(0, 0.2); B02 <- diag(c(1, 0.5))
  B02inv <- solve(B02)
  md <- zcall("betanewtpoiss", d2$y, d2$X, d2$offset, b02, B02inv)
  # a fine product grid on +-10 posterior sd, whose
  # trapezoid error is far below the Monte Carlo spread
  s <- sqrt(diag(md$V)); c2 <- drop(md$mu)
  g1 <- seq(c2[1] - 10 * s[1], c2[1] + 10 * s[1], length.out = 401)
  g2 <- seq(c2[2] - 10 * s[2], c2[2] + 10 * s[2], length.out = 401)
  lpmode <- logpost_r(c2, d2, b02, B02inv)
  vals <- outer(g1, g2, Vectorize(function(a, b) exp(logpost_r(c(a, b), d2, b02, B02inv) - lpmode)))
  I2 <- log(sum(vals) * diff(g1[1:2]) * diff(g2[1:2])) + lpmode
  check(d2, b02, B02, I2)
})

test_that("without full column rank or without observations the sampler runs", {
  skip_if_no_sampler()
  designs <- c(rankdeficient[c("collinear", "widerthanlong")],
               list(none = list(y = numeric(0), X = matrix(0, 0, 2), r = 0)))
  reps <- 8
  logmarg <- function(d, b0, B0, s) {
    set.seed(s)
    zcall("poissreg_", d$y, d$X, d$offset, b0, B0, 10, 0, 200, 2000)$logmarg
  }
  for (nm in names(designs)) {
    cs <- designs[[nm]]
    n <- length(cs$y); k <- ncol(cs$X)
    d <- list(y = cs$y, X = cs$X, offset = log(seq_len(n)) / 2, k = k)
    b0 <- seq(-0.5, 0.5, length.out = k); B0 <- propercov(k)
    set.seed(7)
    out <- zcall("poissreg_", d$y, d$X, d$offset, b0, B0, 4, 0, 5, 30)
    expect_equal(out, poissreg_r(d, b0, B0, 4, 5, 30, 7), tolerance = 1e-10, info = nm)
    # The marginal likelihood is that of Z with A beta's prior, or 1 without
    # observations; the tolerance is the Monte Carlo spread of the difference
    # of the estimates over the runs.
    if (cs$r > 0) {
      Z <- cs$X[, seq_len(cs$r), drop = FALSE]
      A <- qr.solve(Z, cs$X)
      dz <- modifyList(d, list(X = Z, k = cs$r))
      diffs <- vapply(seq_len(reps), function(s)
        logmarg(d, b0, B0, 200 + s) -
          logmarg(dz, drop(A %*% b0), A %*% B0 %*% t(A), 300 + s), 0)
    } else {
      diffs <- vapply(seq_len(reps), function(s) logmarg(d, b0, B0, 200 + s), 0)
    }
    expect_lt(abs(mean(diffs)), qt(0.999, reps - 1) * sd(diffs) / sqrt(reps), label = nm)
  }
  # the sampler reaches the same mode on a design of full rank whose X'X is
  # singular to working precision
  set.seed(7)
  out <- zcall("poissreg_", nearcollinear$y, nearcollinear$X, nearcollinear$offset,
               rep(0, 3), diag(3), 4, 0, 5, 30)
  expect_equal(out, poissreg_r(nearcollinear, rep(0, 3), diag(3), 4, 5, 30, 7),
               tolerance = 1e-10)
})

test_that("progress blocks report the running rate", {
  skip_if_no_sampler()
  lines <- run_r(c("library(zuk)",
    "d <- list(y = c(0, 2, 1, 4, 0, 3), X = matrix(1, 6))",
    "set.seed(1)",
    "r <- .Call('_zuk_poissreg_', d$y, d$X, rep(0, 6), 0, matrix(10), 5, 2, 1, 4, PACKAGE = 'zuk')",
    "cat('rate', r$rate, '\\n')"))
  blocks <- which(lines == "****************")
  expect_length(blocks, 2)
  expect_equal(lines[1:2], c("this is g2", "this is beta1"))
  expect_equal(lines[4], "")
  expect_equal(lines[5], "this is MH rate")
  expect_true(lines[6] %in% c("0", "0.5", "1"))
  expect_equal(lines[8], "this is g4")
  none <- run_r(c("library(zuk)", "set.seed(1)",
    "r <- .Call('_zuk_poissreg_', c(0, 2, 1), matrix(1, 3), rep(0, 3), 0, matrix(10), 5, 0, 0, 5, PACKAGE = 'zuk')",
    "r <- .Call('_zuk_poissreg_', c(0, 2, 1), matrix(1, 3), rep(0, 3), 0, matrix(10), 5, 9, 0, 5, PACKAGE = 'zuk')"))
  expect_length(none, 0)
})

test_that("impossible settings stop with their messages, and R carries on", {
  skip_if_no_sampler()
  d <- poissdata(20, c(0.5, 0.3))
  # as doubles: an integer NA would arrive as a number
  base <- list(y = as.numeric(d$y), X = d$X, offset = d$offset, b0 = c(0, 0), B0 = diag(2), nu = 5,
               printevery = 0, n0 = 0L, m = 5L)
  # the data and prior mean that the mode search refuses as well: their
  # missing, NaN and infinite values, negative counts, and lengths that
  # disagree
  finite <- c("y", "X", "offset", "b0")
  values <- c(head(bad_common(base, finite, pd = NULL), 3 * length(finite)), list(
    list(y = replace(base$y, 3, -1),
         msg = "y must hold counts: non-negative numbers (got -1 at position 3)"),
    list(y = replace(base$y, 20, -0.25),
         msg = "y must hold counts: non-negative numbers (got -0.25 at position 20)"),
    list(X = d$X[-1, ], msg = "y (20), offset (20) and the rows of X (19) must agree in length"),
    list(y = as.numeric(d$y[-1]), msg = "y (19), offset (20) and the rows of X (20) must agree in length"),
    list(offset = d$offset[-1], msg = "y (20), offset (19) and the rows of X (20) must agree in length")))
  cases <- c(values, bad_common(base, "B0"), list(
    list(n0 = 300000L, m = 0L, msg = "m must be at least 1 (got 0)"),
    list(nu = 0, msg = "nu must be positive and finite"),
    list(nu = Inf, msg = "nu must be positive and finite"),
    list(nu = NA_real_, msg = "nu must be positive and finite"),
    list(b0 = c(0, 0, 0), msg = "b0 must have 2 elements (one per column of X), not 3"),
    list(B0 = diag(3), msg = "B0 must be 2 x 2 (one row and column per column of X), not 3 x 3")))
  expect_bad_inputs("poissreg_", base, cases)
  expect_bad_inputs("betanewtpoiss", c(base[c("y", "X", "offset", "b0")], list(B0inv = diag(2))),
                    values)
  # the mode search alone takes a flat prior (zero precision), not an indefinite one
  expect_error(zcall("betanewtpoiss", d$y, d$X, d$offset, c(0, 0), diag(c(1, -1))),
               "B0inv must be a symmetric positive semi-definite prior precision", fixed = TRUE)
  expect_error(zcall("betanewtpoiss", d$y, d$X, d$offset, c(0, 0), matrix(c(1, 0.5, 0, 1), 2)),
               "B0inv must be a symmetric positive semi-definite prior precision", fixed = TRUE)
})
