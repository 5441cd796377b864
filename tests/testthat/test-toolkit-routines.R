# The toolkit's registered routines: linear solve, log-gamma and the quantile grid.

test_that("solvea agrees with R's solve and with least squares", {
  set.seed(21)
  A <- matrix(rnorm(16), 4)
  b <- rnorm(4)
  x <- zcall("solvea", A, b)
  expect_identical(dim(x), c(4L, 1L))
  expect_equal(x, matrix(solve(A, b)), tolerance = 1e-12)
  S <- crossprod(A) + diag(4)
  expect_equal(zcall("solvea", S, b), matrix(solve(S, b)), tolerance = 1e-12)
  X <- cbind(1, rnorm(10))
  y <- rnorm(10)
  ls <- zcall("solvea", X, y)
  expect_identical(dim(ls), c(2L, 1L))
  expect_equal(drop(ls), unname(coef(lm(y ~ X - 1))), tolerance = 1e-10)
  expect_equal(drop(ls), qr.solve(X, y), tolerance = 1e-10)
  expect_equal(zcall("solvea", matrix(4L), 2L), matrix(0.5))
})

test_that("solvea of a singular system warns and returns an approximate solution", {
  A <- matrix(c(1, 2, 2, 4), 2)
  out <- capture.output(x <- zcall("solvea", A, c(1, 2)), type = "message")
  expect_true(any(grepl("solve()", out, fixed = TRUE)))
  expect_identical(dim(x), c(2L, 1L))
  expect_equal(drop(A %*% x), c(1, 2), tolerance = 1e-10)
})

test_that("solvea's errors reach R with the library's class and message", {
  cases <- list(
    list(list(diag(2), c(1, 2, 3)), "std::logic_error",
         "solve(): number of rows in given matrices must be the same"),
    list(list(1:4, 1), "Rcpp::not_compatible", "argument A: Not a matrix."),
    list(list(diag(2), "a"), "Rcpp::not_compatible",
         "argument b: Not compatible with requested type: [type=character; target=double].")
  )
  for (cs in cases) {
    cond <- do.call(zcondition, c("solvea", cs[[1]]))
    expect_identical(class(cond), c(cs[[2]], "C++Error", "error", "condition"))
    expect_identical(conditionMessage(cond), cs[[3]])
  }
})

test_that("lngamma is R's lgamma", {
  x <- c(1, 2, 0.5, -1.5, 0, -3, 1e-300, 3.7, 171.6, 1e305, Inf, -Inf, NaN, NA)
  got <- vapply(x, function(v) zcall("lngamma", v), 0)
  expect_identical(got, suppressWarnings(lgamma(x)))
  expect_identical(attributes(zcall("lngamma", 2.5)), NULL)
  expect_identical(zcall("lngamma", 4L), lgamma(4))
  expect_error(zcall("lngamma", c(1, 2)), "Expecting a single value: [extent=2].", fixed = TRUE)
})

test_that("quantile1 returns the grid and R's type-7 quantiles at it", {
  set.seed(22)
  x <- rexp(83)
  grids <- list(`3` = c(0, 0.9, 1), `4` = c(0, 0.1, 0.9, 1), `5` = c(0, 0.1, 0.5, 0.9, 1),
                `11` = seq(0, 1, by = 0.1))
  for (nk in names(grids)) {
    q <- zcall("quantile1", x, as.integer(nk))
    expect_identical(dim(q), c(as.integer(nk), 2L))
    expect_equal(q[, 1], grids[[nk]], tolerance = 1e-15)
    expect_identical(q[, 2], unname(quantile(x, q[, 1], type = 7)))
  }
  q <- zcall("quantile1", c(x, NA, NaN), 5L)
  expect_identical(q[, 2], unname(quantile(x, q[, 1])))
  expect_identical(zcall("quantile1", 1:10, 3L)[, 2], c(1, 9.1, 10))
})

test_that("quantile1 rejects grids that cannot be built", {
  # two points leave no room for the interior of the grid: the library's
  # bounds check refuses the empty interior block; fewer are refused by count
  cases <- list(
    list(2L, "Col::rows(): indices out of bounds or incorrectly used"),
    list(1L, "the quantile grid needs at least 3 points, not 1"),
    list(0L, "the quantile grid needs at least 3 points, not 0"),
    list(-4L, "the quantile grid needs at least 3 points, not -4"))
  for (cs in cases) {
    cond <- zcondition("quantile1", 1:5, cs[[1]])
    expect_s3_class(cond, "error")
    if (inherits(cond, "error")) expect_identical(conditionMessage(cond), cs[[2]], info = cs[[1]])
  }
  expect_identical(zcall("quantile1", 1:5, 3L), cbind(c(0, 0.9, 1), c(1, 4.6, 5)))
  cond <- zcondition("quantile1", "a", 5L)
  expect_identical(conditionMessage(cond), "argument x: Not compatible with requested type: [type=character; target=double].")
})

test_that("an R error inside quantile reaches R as an evaluation error", {
  # stats' own quantile is replaced in a separate process by one that passes
  # probabilities outside [0, 1] on to the real one
  out <- run_r(c(
    "library(zuk)",
    "e <- as.environment('package:stats')",
    "unlockBinding('quantile', e)",
    "assign('quantile', function(x, probs, na.rm) stats:::quantile.default(x, probs + 2, na.rm = na.rm), envir = e)",
    "cond <- tryCatch(.Call('_zuk_quantile1', c(1, 2, 3), 4L, PACKAGE = 'zuk'), error = function(e) e)",
    "cat(class(cond), sep = '\\n')",
    "cat(conditionMessage(cond), '\\n', sep = '')",
    "detach('package:stats')",
    "cond <- tryCatch(.Call('_zuk_quantile1', c(1, 2, 3), 4L, PACKAGE = 'zuk'), error = function(e) e)",
    "cat(conditionMessage(cond), '\\n', sep = '')"
  ))
  expect_identical(out, c("Rcpp::eval_error", "C++Error", "error", "condition",
                          "Evaluation error: 'probs' outside [0,1].",
                          "Cannot convert object to an environment: [type=character; target=ENVSXP]."))
})
