# Counts, sizes and dimensions that are NA (the most negative int once
# converted), negative or beyond the data: each routine must refuse them with
# its message before it sizes anything by them. Every call runs in a child
# with a time and memory limit, so that a regression fails here instead of
# hanging R or taking the machine's memory.

big <- .Machine$integer.max
set.seed(1)
d2 <- 2L; n3 <- 3L
ys <- rnorm(6); xbs <- rnorm(6); Xs <- matrix(rnorm(12), 6, 2); A <- diag(2)
W <- matrix(rnorm(10), 5, 2); Xp <- cbind(1, rnorm(5)); yp <- rnorm(5)
Tn <- c(2L, 3L); Dinv <- diag(2)
panel <- function(n = 2L, k = 2L, q = 2L, T = Tn) list(yp, n, Xp, k, W, q, T)

cases <- list(
  # the call that hung R: n = NA reshaped the residuals into 2^31 columns
  list("ominvsuretupdate", list(-1e9, NA_real_, TRUE, TRUE, matrix(c(1, 2, 2, 1), 2)),
       "n must not be NA"),
  list("ominvsureupdate", list(ys, big, d2, xbs), "n d (4294967294) must not exceed the length of y (6)"),
  list("ominvsureupdate", list(ys, n3, 0L, xbs), "d must be at least 1 (got 0)"),
  list("ominvsureupdate", list(ys, -1L, d2, xbs), "n must be at least 0 (got -1)"),
  list("ominvsureupdate", list(ys, 4L, d2, xbs), "n d (8) must not exceed the length of y (6)"),
  list("lamsuretupdate", list(ys, 1e10, d2, xbs, A, 5), "n must not be NA"),
  list("lamsuretupdate", list(ys, 1L, NA, xbs, A, 5), "d must not be NA"),
  list("ominvsuretupdate", list(ys, n3, big, xbs, rep(1, 3)),
       "n d (6442450941) must not exceed the length of y (6)"),
  list("ominvsuretupdate", list(ys, 0L, big, xbs, numeric()),
       "d (2147483647) must not exceed the length of y (6)"),
  list("betasuresum", list(ys, n3, Xs, big, A, d2), "k must equal the number of columns of X (2), not 2147483647"),
  list("betasuresum", list(ys, NA, Xs, 2L, A, d2), "n must not be NA"),
  list("betasuretsum", list(ys, n3, Xs, 2L, A, rep(1, 3), -big), "d must be at least 1 (got -2147483647)"),
  list("zgenbinprobit", list(c(0, 1), big, c(0, 0), c(1, 1)), "n must not exceed 2 (got 2147483647)"),
  list("zgenbinprobit", list(c(0, 1), NA_integer_, c(0, 0), c(1, 1)), "n must not be NA"),
  list("quantile1", list(rnorm(10), NA), "nk must not be NA"),
  list("rndblocks", list(NA_integer_, 0.5), "n must not be NA"),
  list("matinverse3", list(big, 1, W[1:3, ], Dinv), "Ti must equal the number of rows of Wi (3), not 2147483647"),
  list("matinverse3", list(NA_integer_, 1, W[1:3, ], Dinv), "Ti must not be NA"),
  list("bipanelgen", c(panel(n = big), list(c(0, 0), 1, Dinv)),
       "n must not exceed the number of entries of T (2), not 2147483647"),
  list("bipanelgen", c(panel(q = big), list(c(0, 0), 1, Dinv)),
       "q must equal the number of columns of W (2), not 2147483647"),
  list("bihetpanelgen", c(panel(n = NA), list(c(0, 0), c(1, 1), Dinv)), "n must not be NA"),
  list("bipanelgen", c(panel(T = c(2L, big)), list(c(0, 0), 1, Dinv)),
       "T: group sizes sum to 2147483649, not to a number of rows of the data (5)"),
  list("likpanelg", c(panel(n = NA), list(c(0, 0), 1, Dinv)), "n must not be NA"),
  list("likpanelg", c(panel(n = -1L), list(c(0, 0), 1, Dinv)), "n must not be negative, not -1"),
  list("likpanelgformax", c(list(rnorm(6)), panel(q = NA)), "q must not be NA"),
  list("likpanelgformax", c(list(rnorm(6)), panel(k = -big)), "k must not be negative, not -2147483647"),
  list("betapanelupdate", c(panel(k = big), list(1, Dinv, matrix(0, 2, 1), diag(2))),
       "k must equal the number of columns of X (2), not 2147483647"),
  list("betahetpanelupdate", c(panel(n = NA), list(c(1, 1), Dinv, matrix(0, 2, 1), diag(2))),
       "n must not be NA")
)

test_that("NA, negative and out-of-range counts are refused before anything is sized", {
  # the limited child process is the fuzz harness's, which a built package
  # does not ship
  skip_if_not(file.exists(fuzz_script()), "tools/fuzz.R is not beside the tests")
  res <- run_limited(lapply(cases, `[`, 1:2))
  for (j in seq_along(cases)) {
    label <- paste(cases[[j]][[1]], "->", cases[[j]][[3]])
    expect_identical(res$status[j], "error", label = label)
    expect_identical(res$message[j], cases[[j]][[3]], label = label)
  }
})

test_that("counts within the data still give the results of valid calls", {
  E <- matrix(ys - xbs, 2, 3)
  expect_equal(zcall("ominvsureupdate", ys, n3, d2, xbs), E %*% t(E), tolerance = 1e-12)
  expect_identical(zcall("ominvsureupdate", ys, 0L, d2, xbs), matrix(0, 2, 2))
  expect_identical(dim(zcall("zgenbinprobit", c(0, 1), 2L, c(0, 0), c(1, 1))), c(2L, 1L))
  expect_identical(dim(zcall("matinverse3", 3L, 1, W[1:3, ], Dinv)), c(3L, 3L))
  expect_identical(zcall("likpanelg", yp, 0L, Xp, 2L, W, 2L, Tn, c(0, 0), 1, Dinv), 0)
})

test_that("Student-t samplers refuse nu <= 2, where their error variance does not exist", {
  set.seed(2)
  X <- cbind(1, rnorm(20)); y <- drop(X %*% c(1, 0.5)) + rt(20, 5)
  msg <- function(nu) sprintf(paste("nu must be finite and greater than 2, where the error",
                                    "variance of Student-t errors exists (got %s)"), nu)
  for (v in list(list(2, "2"), list(1.5, "1.5"), list(1e-3, "0.001"))) {
    nu <- v[[1]]
    cases <- list(
      list("tregnufixed_", list(y, X, c(0, 0), diag(2), 1, 1, nu, TRUE, 0, 0L, 30L)),
      list("ttregnufixed_", list(y, X, c(5, 5), c(0, 0), diag(2), 1, 1, nu, TRUE, 0, 0L, 30L)))
    for (cs in cases) {
      e <- do.call(zcondition, c(cs[[1]], cs[[2]]))
      expect_s3_class(e, "error")
      expect_identical(conditionMessage(e), msg(v[[2]]), label = paste(cs[[1]], nu))
    }
  }
  # just above 2 the variance exists, large but finite
  r <- zcall("tregnufixed_", y, X, c(0, 0), diag(2), 1, 1, 2.01, TRUE, 0, 0L, 30L)
  expect_true(all(is.finite(r$s2m)) && all(r$s2m > 0))
  r <- zcall("ttregnufixed_", y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 2.01, TRUE, 0, 0L, 30L)
  expect_true(all(is.finite(r$s2m)) && all(r$s2m > 0))
})
