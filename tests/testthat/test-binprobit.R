# Binary probit by data augmentation.

pdata <- function(n, beta, seed = 21) {
  set.seed(seed)
  X <- cbind(1, matrix(rnorm(n * (length(beta) - 1)), n))
  list(y = as.numeric(X %*% beta + rnorm(n) > 0), X = X)
}

# The probit chain written in R: latent utilities by inversion, then the
# coefficients, then the ordinate averaged over the stored conditional means.
probitref <- function(y, X, b0, B0, n0, m) {
  k <- ncol(X)
  B0inv <- solve(B0); B0ib0 <- drop(B0inv %*% b0)
  XtX <- crossprod(X)
  beta <- qr.solve(X, y)
  betam <- bmeanm <- matrix(0, k, m)
  for (g in seq_len(n0 + m)) {
    mu <- drop(X %*% beta)
    u <- runif(length(y)); p <- pnorm(-mu)
    z <- mu + qnorm(u * p * (1 - 2 * y) + (p + u) * y)
    cb <- ref_betagen(drop(crossprod(X, z)), XtX, 1, B0ib0, B0inv)
    beta <- cb$draw
    if (g > n0) { betam[, g - n0] <- beta; bmeanm[, g - n0] <- cb$bmean }
  }
  bs <- rowMeans(betam)
  # the log-determinant form of the normal density, as the sampler evaluates it
  ldet <- function(x, mu, Q)
    0.5 * determinant(Q)$modulus[1] - k / 2 * log(2 * pi) - drop(t(x - mu) %*% Q %*% (x - mu)) / 2
  o <- ref_pdfavg(apply(bmeanm, 2, function(b) ldet(bs, b, B0inv + XtX)))
  eta <- drop(X %*% bs)
  loglik <- sum(log(y * pnorm(eta) + (1 - y) * (1 - pnorm(eta))))
  priorbeta <- ldet(bs, b0, B0inv)
  list(betam = betam, loglik = loglik, priorbeta = priorbeta, postbeta = o$val,
       logmarg = (priorbeta + loglik) - o$val, nse = ref_margnse(o$w, 20))
}

probit <- function(d, b0, B0, n0 = 3, m = 25, printevery = 0)
  zcall("binprobit_", d$y, d$X, b0, B0, printevery, as.integer(n0), as.integer(m))

test_that("the result holds its six elements with their shapes and a consistent logmarg", {
  d <- pdata(60, c(0.3, -1, 0.5))
  res <- probit(d, rep(0, 3), diag(4, 3), m = 30)
  expect_identical(names(res), c("betam", "loglik", "priorbeta", "postbeta", "logmarg", "nse"))
  expect_identical(dim(res$betam), c(3L, 30L))
  for (nm in names(res)[-1]) expect_length(res[[nm]], 1)
  expect_identical(res$logmarg, (res$priorbeta + res$loglik) - res$postbeta)
  expect_true(all(is.finite(unlist(res))) && res$nse > 0)
})

test_that("a short chain equals the chain written in R", {
  d <- pdata(40, c(-0.2, 0.8))
  b0 <- c(0.1, 0.4); B0 <- matrix(c(2, 0.3, 0.3, 1), 2)
  for (n0 in c(0L, 4L)) {
    set.seed(6)
    res <- probit(d, b0, B0, n0 = n0, m = 25)
    set.seed(6)
    ref <- probitref(d$y, d$X, b0, B0, n0, 25)
    expect_equal(res, ref, tolerance = 1e-10, info = paste("n0", n0))
  }
})

test_that("logmarg agrees with a numerical integral over the coefficient", {
  set.seed(7)
  n <- 40; x <- rnorm(n)
  y <- as.numeric(0.7 * x + rnorm(n) > 0)
  b0 <- 0.2; B0 <- 1.5
  set.seed(8)
  res <- zcall("binprobit_", y, matrix(x), b0, matrix(B0), 0, 200L, 4000L)
  lf <- function(b) vapply(b, function(bi)
    sum(pnorm((2 * y - 1) * x * bi, log.p = TRUE)) + dnorm(bi, b0, sqrt(B0), log = TRUE), 0)
  mode <- optimize(lf, c(-10, 10), maximum = TRUE)
  exact <- mode$objective +
    log(integrate(function(b) exp(lf(b) - mode$objective), -Inf, Inf, rel.tol = 1e-10)$value)
  expect_lt(abs(res$logmarg - exact), 4 * res$nse + 0.01)
})

test_that("bad input stops with its message, and R carries on", {
  d <- pdata(30, c(0.5, 1))
  base <- list(y = d$y, X = d$X, b0 = c(0, 0), B0 = diag(2), printevery = 0, n0 = 3L, m = 25L)
  cases <- c(bad_common(base, c("X", "b0", "B0")), list(
    # an indefinite prior once gave a logmarg as if it were a distribution
    list(B0 = diag(c(2, -1)), msg = "B0 must be a symmetric positive definite prior covariance"),
    list(y = replace(d$y, 3, 2), msg = "y must hold only the outcomes 0 and 1"),
    list(y = replace(d$y, 3, NA), msg = "y must hold only the outcomes 0 and 1"),
    # its codes 1 and 2 once met only the 0/1 check
    list(y = factor(d$y), msg = factormsg("y"))),
    bad_regsizes(base))
  expect_bad_inputs("binprobit_", base, cases)
})

test_that("progress blocks follow the iteration count, burn-in included", {
  out <- run_r(c(
    "library(zuk)", "set.seed(1)",
    "X <- cbind(1, rnorm(30)); y <- as.numeric(X %*% c(0.2, 1) + rnorm(30) > 0)",
    "r <- .Call('_zuk_binprobit_', y, X, c(0, 0), diag(2), 10, 5L, 30L, PACKAGE = 'zuk')",
    "cat('BETA', r$betam[, 5], '\\n')",
    "cat('---\\n')",
    "r <- .Call('_zuk_binprobit_', y, X, c(0, 0), diag(2), 1, 0L, 25L, PACKAGE = 'zuk')",
    "r <- .Call('_zuk_binprobit_', y, X, c(0, 0), diag(2), 0, 0L, 25L, PACKAGE = 'zuk')",
    "r <- .Call('_zuk_binprobit_', y, X, c(0, 0), diag(2), 100, 0L, 25L, PACKAGE = 'zuk')"
  ))
  sep <- which(out == "---")
  first <- out[seq_len(sep - 2)]
  expect_identical(grep("^this is g", first, value = TRUE), c("this is g10", "this is g20", "this is g30"))
  expect_identical(first[c(2, 4, 5)], c("this is beta", "", "****************"))
  expect_length(first, 15)
  ref <- scan(text = sub("BETA", "", out[sep - 1]), quiet = TRUE)
  expect_equal(scan(text = first[3], quiet = TRUE), ref, tolerance = 1e-3)
  expect_identical(grep("^this is g", out[-seq_len(sep)], value = TRUE), paste0("this is g", 1:25))
})

test_that("with two coefficients logmarg agrees with a grid integral", {
  d <- pdata(50, c(0.3, -0.8), seed = 23)
  b0 <- c(0, 0.5); B0 <- matrix(c(2, 0.4, 0.4, 1), 2)
  set.seed(24)
  res <- probit(d, b0, B0, n0 = 200, m = 4000)
  grid <- ref_gridaround(res$betam, width = 8, len = 161)
  B <- as.matrix(expand.grid(grid))
  ll <- colSums(pnorm((d$X %*% t(B)) * (2 * d$y - 1), log.p = TRUE))
  lp <- apply(B, 1, function(b) ref_ldmvn1(b, b0, solve(B0)))
  exact <- ref_gridlint(ll + lp, prod(vapply(grid, function(g) g[2] - g[1], 0)))
  expect_lt(abs(res$logmarg - exact), 4 * res$nse + 0.01)
})

test_that("the spread of logmarg over seeds agrees with the reported nse", {
  d <- pdata(40, c(0.2, 0.9), seed = 25)
  expect_nse_honest(function()
    probit(d, c(0, 0), diag(2), n0 = 50, m = 400))
})

test_that("far in the tail each latent draw solves the tail law of its own uniform", {
  # Standardised, a draw is X ~ N(0, 1) beyond the truncation point A =
  # |mu| sqrt(precision), the mean lying on the other side of 0, and the
  # excess e = X - A is |z| sqrt(precision). Its uniform u fixes the
  # conditional tail, log S(A + e) - log S(A) = -E with E = -log(1 - u) for
  # y = 1 and -log(u) for y = 0. With S(x) = phi(x) / x * R(x), R the
  # asymptotic series 1 - 1/x^2 + 3/x^4 - 15/x^6 + 105/x^8 (the next term,
  # 945/x^10, is below rounding from 1e4 on), this is
  #   A e + e^2/2 + log1p(e/A) - [log R(A + e) - log R(A)] = E,
  # every term representable in double precision however large A. The
  # quadratic and log1p terms come to 4e-8 of E at A = 1e4 and 4e-12 at 1e6,
  # so the law, held to 1e-12, sees a draw that only follows a e ~ Exp(1).
  logR <- function(x) {
    v <- 1 / x^2
    log1p(v * (-1 + v * (3 + v * (-15 + 105 * v))))
  }
  cases <- expand.grid(A = 10^c(4, 5, 6, 7, 8, 10, 12, 16, 20, 30, 50, 100, 150, 154, 155,
                                160, 200, 250, 300),
                       sl = c(1e-3, 1, 1e3), y = 0:1)
  m <- 200
  rows <- rep(seq_len(nrow(cases)), each = m)
  y <- cases$y[rows]
  sl <- cases$sl[rows]
  mu <- ifelse(y == 1, -1, 1) * cases$A[rows] / sl
  set.seed(12)
  z <- zcall("zgenbinprobit", y, length(y), mu, sl)[, 1]
  after <- runif(1)
  # one uniform per draw, in order
  set.seed(12)
  u <- runif(length(y))
  expect_identical(runif(1), after)
  # the truncation point as the routine forms it; all of them in the far tail
  A <- abs(mu * sl)
  expect_true(all(A >= 1e4))
  expect_true(all(sign(z) == 2 * y - 1))
  e <- abs(z) * sl
  lhs <- A * e + e^2 / 2 + log1p(e / A) - (logR(A + e) - logR(A))
  E <- ifelse(y == 1, -log1p(-u), -log(u))
  worst <- tapply(abs(lhs - E) / E, rows, max)
  bad <- worst > 1e-12
  expect_false(any(bad), info = paste(capture.output(cbind(cases, worst)[bad, ]), collapse = "\n"))
})
