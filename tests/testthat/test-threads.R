# The per-observation passes split across threads must leave every draw and
# every result of a chain unchanged, bit for bit.
withthreads <- function(threads, f) {
  old <- options(zuk.threads = threads)
  on.exit(options(old))
  set.seed(7)
  f()
}

test_that("samplers give identical results on 1 thread and on several", {
  set.seed(1)
  n <- 3000; k <- 3
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  eta <- drop(X %*% c(0.2, -0.5, 0.4))
  yb <- as.numeric(eta + rnorm(n) > 0)
  yp <- rpois(n, exp(eta))
  runs <- list(
    binprobit = function() zcall("binprobit_", yb, X, rep(0, k), diag(10, k), 0, 5L, 50L),
    poissreg = function() zcall("poissreg_", yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 5L, 50L),
    # fewer candidates than threads: each pass over the rows is split instead
    poissfew = function() zcall("poissreg_", yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 0L, 2L))
  for (r in names(runs)) {
    one <- withthreads(1, runs[[r]])
    several <- withthreads(4, runs[[r]])
    expect_identical(several, one, label = r)
    expect_true(all(is.finite(one$betam)), label = r)
  }
})

test_that("a bad thread setting is an error", {
  X <- cbind(1, c(-1, 0, 1, 2)); y <- c(0, 1, 0, 1)
  for (bad in list(0, 2.5, NA, "2", c(1, 2)))
    expect_error(withthreads(bad, function() zcall("binprobit_", y, X, c(0, 0), diag(2), 0, 1L, 30L)),
                 "zuk.threads must be one whole number from 1 to 1024")
})
