# Reference pieces for the regressions with a log-linear error variance,
# written from the model and the order of draws, to rebuild their chains in R.

# The 10-component normal mixture for log(z^2), z standard normal: weight,
# mean and standard deviation per component.
ref_mixtab <- function() {
  cbind(c(0.00609, 0.04775, 0.13057, 0.20674, 0.22715, 0.18842, 0.12047, 0.05591,
          0.01575, 0.00115),
        c(1.92677, 1.34744, 0.73504, 0.02266, -0.85173, -1.97278, -3.46788, -5.55246,
          -8.68384, -14.65),
        sqrt(c(0.11265, 0.17788, 0.26768, 0.40611, 0.62699, 0.98583, 1.57469, 2.54498,
               4.16591, 7.33342)))
}

# One component per observation with R's own weighted sampling, one uniform
# each, in order of observations; returns the (mean, sd) rows drawn.
ref_compdraw <- function(ystar, h, tab) {
  j <- vapply(seq_along(ystar), function(i) {
    q <- tab[, 1] * exp(dnorm(ystar[i], h[i] + tab[, 2], tab[, 3], log = TRUE))
    sample.int(10L, 1L, replace = TRUE, prob = q / sum(q))
  }, 0L)
  tab[j, 2:3, drop = FALSE]
}

# The delta block: log squared (weighted) residuals standardised by their
# drawn components, a unit-variance regression on W.
ref_deltablock <- function(ystar, W, delta, D0id0, D0inv, dstar = NULL) {
  ms <- ref_compdraw(ystar, drop(W %*% delta), ref_mixtab())
  yt <- (ystar - ms[, 1]) / ms[, 2]
  Wt <- W / ms[, 2]
  ref_betagen(drop(crossprod(Wt, yt)), crossprod(Wt), 1, D0id0, D0inv, dstar)
}

# The beta block on rows multiplied by r (1/sigma, or sqrt(lambda)/sigma).
ref_betablock <- function(y, X, r, B0ib0, B0inv, bstar = NULL) {
  ys <- y * r; Xs <- X * r
  ref_betagen(drop(crossprod(Xs, ys)), crossprod(Xs), 1, B0ib0, B0inv, bstar)
}

# Data with log variance W delta: X = (1, x), W = (1, z).
het_data <- function(n, beta = c(1, -0.5), delta = c(-0.3, 0.8), seed = 1, nu = Inf) {
  set.seed(seed)
  X <- cbind(1, rnorm(n)); W <- cbind(1, runif(n, -1, 1))
  e <- if (is.finite(nu)) rt(n, nu) else rnorm(n)
  list(y = drop(X %*% beta + exp(0.5 * W %*% delta) * e), X = X, W = W)
}

# Log marginal likelihood of the homoskedastic model (W a column of ones):
# y given delta is N(X b0, exp(delta) I + X B0 X'), integrated against the
# normal prior of delta.
ref_homlogmarg <- function(y, X, b0, B0, delta0, D0) {
  n <- length(y); C0 <- X %*% B0 %*% t(X); r0 <- y - drop(X %*% b0)
  lf <- function(d) vapply(d, function(dd) {
    R <- chol(exp(dd) * diag(n) + C0)
    z <- backsolve(R, r0, transpose = TRUE)
    -sum(log(diag(R))) - n / 2 * log(2 * pi) - sum(z^2) / 2 +
      dnorm(dd, delta0, sqrt(drop(D0)), log = TRUE)
  }, 0)
  top <- optimize(lf, delta0 + c(-20, 20) * sqrt(drop(D0)), maximum = TRUE)
  I <- integrate(function(d) exp(lf(d) - top$objective), top$maximum - 4, top$maximum + 4,
                 rel.tol = 1e-10)
  top$objective + log(I$value)
}

# The homoskedastic data (W a column of ones) and priors on which both
# samplers' logmarg is compared with the exact value.
het_homcase <- function() {
  d <- het_data(40, delta = c(0.4, 0), seed = 6)
  d$W <- matrix(1, 40, 1)
  pr <- list(b0 = c(0.5, 0), B0 = diag(c(2, 1)), delta0 = 0, D0 = matrix(1))
  c(d, pr, list(exact = ref_homlogmarg(d$y, d$X, pr$b0, pr$B0, pr$delta0, pr$D0)))
}

# A sampler's result equals the chain written in R under the same seed, both
# leave R's generator at the same place, and the result is finite.
expect_het_replay <- function(run, ref) {
  set.seed(11)
  r <- run()
  after <- runif(1)
  set.seed(11)
  rr <- ref()
  expect_identical(runif(1), after)
  expect_equal(r, rr, tolerance = 1e-10)
  expect_true(all(is.finite(unlist(r))))
}

# Posterior means of beta and delta within four posterior standard deviations
# (with their Monte Carlo error) of the values that simulated the data.
expect_het_recovers <- function(r, truth) {
  for (nm in c("beta", "delta")) {
    draws <- r[[paste0(nm, "m")]]
    se <- sqrt(apply(draws, 1, var) + ref_mcse(draws)^2)
    expect_true(all(abs(rowMeans(draws) - truth[[nm]]) < 4 * se), info = nm)
  }
}

het_names <- c("betam", "deltam", "loglik", "priorbeta", "priordelta", "postbeta",
               "postdelta", "logmarg", "margnse")

# The nine-element result of m retained draws of 2 coefficients and 2
# log-variance coefficients, whose logmarg is the sum of its parts.
expect_het_result <- function(r, m) {
  expect_identical(names(r), het_names)
  expect_identical(dim(r$betam), c(2L, m))
  expect_identical(dim(r$deltam), c(2L, m))
  for (nm in het_names[-(1:2)]) {
    expect_true(is.double(r[[nm]]) && length(r[[nm]]) == 1 && is.finite(r[[nm]]), info = nm)
  }
  expect_identical(r$logmarg,
                   ((r$loglik + r$priordelta) + r$priorbeta) - (r$postdelta + r$postbeta))
  expect_gt(r$margnse, 0)
}

# Bad-input cases both samplers share beyond bad_common(): an X without
# columns, and priors whose sizes do not follow the columns of X and W (2 each
# in base), each refused before any work with a message naming the argument.
het_size_cases <- function(base) {
  X3 <- cbind(base$X, seq_along(base$y)); W3 <- cbind(base$W, seq_along(base$y))
  list(
    list(X = base$X[, 0], msg = "X must have at least one column"),
    list(b0 = c(0, 0, 0), msg = "b0 must have 2 elements (one per column of X), not 3"),
    list(B0 = diag(3), msg = "B0 must be 2 x 2 (one row and column per column of X), not 3 x 3"),
    list(delta0 = 0, msg = "delta0 must have 2 elements (one per column of W), not 1"),
    list(D0 = diag(1), msg = "D0 must be 2 x 2 (one row and column per column of W), not 1 x 1"),
    list(X = X3, msg = "b0 must have 3 elements (one per column of X), not 2"),
    list(X = X3, b0 = c(0, 0, 0),
         msg = "B0 must be 3 x 3 (one row and column per column of X), not 2 x 2"),
    list(W = W3, msg = "delta0 must have 3 elements (one per column of W), not 2"),
    list(W = W3, delta0 = c(0, 0, 0),
         msg = "D0 must be 3 x 3 (one row and column per column of W), not 2 x 2"))
}
