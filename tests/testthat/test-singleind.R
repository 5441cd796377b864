# The single-index model y = V0 b + g(x1 + X atil) + e: the least-squares fit
# by Gauss-Newton passes, and the sampler with a log-linear error variance.

# Simulated single-index data with a smooth g and log variance W delta.
sid_data <- function(n, atil, delta = c(0, 0), sd = 1, seed = 1) {
  set.seed(seed)
  q <- length(atil)
  V0 <- cbind(1, rnorm(n)); x1 <- rnorm(n); X <- matrix(rnorm(n * q), n, q)
  W <- cbind(1, runif(n, -1, 1))
  w <- x1 + drop(X %*% atil)
  y <- drop(V0 %*% c(1, 0.5)) + 2 * sin(w) + sd * exp(0.5 * drop(W %*% delta)) * rnorm(n)
  list(y = y, V0 = V0, x1 = x1, X = X, W = W, w = w, n = as.integer(n), q = q)
}

ls_names <- c("beta", "atil", "Vb", "Va", "etil", "ytil", "Ztil", "Bw", "wa", "gvec", "g0")

test_that("the least-squares fit recovers atil, and its parts agree with each other", {
  for (atil in list(0.6, c(0.6, -0.4))) {
    d <- sid_data(300, atil, sd = 0.2)
    K <- c(8L, 99L)
    before <- .Random.seed
    r <- zcall("regsingleind_", d$y, d$V0, d$x1, d$X, K)
    expect_identical(.Random.seed, before)
    expect_identical(zcall("regsingleind_", d$y, d$V0, d$x1, d$X, K), r)
    expect_identical(names(r), ls_names)
    q <- d$q; k <- ncol(d$V0) + K[1] - 1L; n <- d$n
    expect_identical(lapply(r, dim),
                     list(beta = c(k, 1L), atil = c(q, 1L), Vb = c(k, k), Va = c(q, q),
                          etil = c(n, 1L), ytil = c(n, 1L), Ztil = c(n, q), Bw = c(n, k),
                          wa = c(n, 1L), gvec = c(n, 1L), g0 = NULL))
    # within four standard errors of the truth
    expect_true(all(abs(drop(r$atil) - atil) < 4 * sqrt(diag(r$Va))), info = paste(atil))
    expect_lt(max(abs(drop(r$atil) - atil)), 0.05)
    # the final design is the additive design at the final index (formed as
    # [x1, X] (1, atil), which may differ from wa in the last bit)
    expect_equal(drop(r$wa), d$x1 + drop(d$X %*% r$atil), tolerance = 1e-14)
    dz <- zcall("makebasisdatOU", d$V0, r$wa, K[1], rep(0, 4))
    expect_equal(r$Bw, dz$Bw, tolerance = 1e-10)
    # residual variances over n, from the fit's own pieces
    e <- d$y - drop(r$Bw %*% r$beta)
    expect_equal(r$Vb, solve(crossprod(r$Bw)) * sum(e^2) / n, tolerance = 1e-10)
    expect_equal(r$etil, r$ytil - r$Ztil %*% r$atil, tolerance = 1e-12)
    expect_equal(r$Va, solve(crossprod(r$Ztil)) * sum(r$etil^2) / n, tolerance = 1e-10)
    sp <- 3:k
    expect_equal(r$gvec, r$Bw[, sp] %*% r$beta[sp], tolerance = 1e-12)
    expect_identical(r$g0, r$gvec[which.min(r$wa)])
    # the fitted function is the truth up to the level that V0's intercept takes
    g <- drop(r$gvec); g0 <- 2 * sin(d$w)
    expect_lt(sqrt(mean(((g - mean(g)) - (g0 - mean(g0)))^2)), 0.1)
  }
})

test_that("bad data stop the least-squares fit with clear R errors", {
  d <- sid_data(30, c(0.6, -0.4))
  base <- list(y = d$y, V0 = d$V0, x1 = d$x1, X = d$X, K = 7L)
  cases <- list(
    list(K = integer(0),
         msg = "K must give the number of knots of the spline on the index (K is empty)"),
    list(K = NA_integer_, msg = "K(0) must not be NA"),
    list(K = c(4L, 9L),
         msg = "K(0), the number of knots of the spline on the index, must be at least 5 (got 4)"),
    list(y = d$y[-1], msg = "V0 must have one row per element of y (30 rows, 29 elements)"),
    list(x1 = d$x1[-1], msg = "x1 must have one row per element of y (29 rows, 30 elements)"),
    list(X = d$X[-1, ], msg = "X must have one row per element of y (29 rows, 30 elements)"),
    list(V0 = d$V0[, 0], msg = "V0 must have at least one column"),
    list(X = d$X[, 0],
         msg = "X must have at least one column: the index needs a free coefficient"))
  for (nm in c("y", "V0", "x1", "X")) {
    for (bad in list(NA, NaN, -Inf)) {
      cases[[length(cases) + 1]] <- c(setNames(list(replace(base[[nm]], 3, bad)), nm),
        msg = paste(nm, "must not contain missing, NaN or infinite values"))
    }
  }
  expect_bad_inputs("regsingleind_", base, cases)
  # an index with few distinct values has tied knots: the basis's own error,
  # never NaN in a result
  tied <- zcondition("regsingleind_", d$y, d$V0, rep(0:2, 10), matrix(0, 30, 1), 7L)
  expect_match(conditionMessage(tied), "tied knots")
})

test_that("an index on a wide scale warns once, at the largest spacing of all the passes", {
  d <- sid_data(300, c(0.6, -0.4), sd = 0.2)
  expect_length(with_warnings(zcall("regsingleind_", d$y, d$V0, d$x1, d$X, 8L))$warnings, 0)
  # the same index eight times as wide, with the same atil
  x1 <- 8 * d$x1; X <- 8 * d$X
  # the passes written in R: the design at atil, then theta and atil by least
  # squares, the last design at the final atil
  largest <- 0; atil <- c(0.1, 0.1)
  for (pass in 1:21) {
    dz <- ou_design(d$V0, x1 + X %*% atil, 8L, rep(0, 4))
    largest <- max(largest, inner_spacing(dz))
    if (pass == 21) break
    theta <- qr.solve(dz$Bw, d$y)
    Z <- X * drop(dz$DBls[[1]] %*% theta[-(1:2)])
    atil <- qr.solve(Z, d$y - drop(dz$Bw %*% theta) + drop(Z %*% atil))
  }
  r <- expect_knot_warning(zcall("regsingleind_", d$y, d$V0, x1, X, 8L), largest)
  expect_equal(drop(r$atil), atil, tolerance = 1e-8)
})
