# The distribution routines reached from R: multivariate t draws, the
# multivariate normal and t log densities, and random index blocks.

P <- matrix(c(2, 0.5, 0.2, 0.5, 1.5, -0.3, 0.2, -0.3, 1), 3)
x <- c(0.3, -1.2, 2)
mu <- c(1, -0.5, 0.4)

test_that("rmvta draws the normals, then one chi-square, from R's stream", {
  set.seed(61)
  got <- zcall("rmvta", 5, mu, P)
  nxt <- runif(1)
  set.seed(61)
  z <- rnorm(3)
  g <- rchisq(1, 5)
  expect_equal(got, matrix(mu + t(chol(P)) %*% z / sqrt(g / 5)), tolerance = 1e-13)
  expect_identical(nxt, runif(1))
  expect_equal(dim(zcall("rmvta", 3, numeric(0), matrix(0, 0, 0))), c(0L, 1L))
})

test_that("rmvta refuses a matrix it cannot factor before drawing", {
  set.seed(62)
  e <- zcondition("rmvta", 5, c(0, 0), matrix(c(1, 2, 2, 1), 2))
  expect_s3_class(e, "std::runtime_error")
  expect_match(conditionMessage(e), "chol(): decomposition failed", fixed = TRUE)
  u <- runif(1)
  set.seed(62)
  expect_identical(u, runif(1))
  expect_match(conditionMessage(zcondition("rmvta", 5, c(0, 0), matrix(1, 2, 3))), "addition")
})

test_that("rmvta has the moments of a multivariate t", {
  set.seed(63)
  V <- matrix(c(1, 0.4, 0.4, 2), 2)
  n <- 4000
  d <- t(replicate(n, c(zcall("rmvta", 6, c(1, -1), V))))
  se <- sqrt(diag(var(d)) / n)
  expect_true(all(abs(colMeans(d) - c(1, -1)) < 4 * se))
  # covariance nu/(nu - 2) V: compare the variances with a generous allowance
  expect_equal(diag(var(d)), 1.5 * diag(V), tolerance = 0.15)
})

test_that("dmvn2 and pdfmvn1 equal the written-out normal log density", {
  e <- x - mu
  ref <- 0.5 * log(det(P)) - 1.5 * log(2 * pi) - 0.5 * sum(e * (P %*% e))
  expect_equal(zcall("dmvn2", x, mu, chol(P)), ref, tolerance = 1e-13)
  expect_equal(zcall("pdfmvn1", x, mu, P), ref, tolerance = 1e-13)
  N <- matrix(c(1, 2, 2, 1), 2)
  expect_true(is.finite(zcall("pdfmvn1", c(1, 0), c(0, 0), N)))
  expect_match(conditionMessage(zcondition("pdfmvn1", c(1, 0), c(0, 0, 1), N)), "subtraction")
  expect_match(conditionMessage(zcondition("pdfmvn1", c(1, 0), c(0, 0), matrix(1, 2, 3))),
               "log_det(): given matrix must be square sized", fixed = TRUE)
  expect_match(conditionMessage(zcondition("dmvn2", c(1, 0, 2), c(0, 0, 1), diag(2))),
               "matrix multiplication")
})

test_that("pdfmvt1 equals the written-out multivariate t log density", {
  nu <- 4.5
  e <- x - mu
  ref <- lgamma((nu + 3) / 2) - lgamma(nu / 2) - 1.5 * log(nu * pi) + 0.5 * log(det(P)) -
    (nu + 3) / 2 * log(1 + sum(e * (P %*% e)) / nu)
  expect_equal(zcall("pdfmvt1", x, mu, P, nu), ref, tolerance = 1e-13)
  expect_equal(zcall("pdfmvt1", 0.7, 0.2, matrix(1), 3), dt(0.5, 3, log = TRUE), tolerance = 1e-13)
  expect_true(is.nan(zcall("pdfmvt1", x, mu, P, -1)))
  expect_match(conditionMessage(zcondition("pdfmvt1", x, mu[1:2], P, 3)), "subtraction")
})

test_that("rndblocks returns a random partition of 1..n in sorted blocks", {
  for (p in c(0, 0.3, 1)) {
    set.seed(64)
    b <- zcall("rndblocks", 12L, p)
    expect_type(b, "list")
    expect_null(names(b))
    expect_true(all(vapply(b, function(m) is.matrix(m) && ncol(m) == 1L && is.double(m), TRUE)))
    expect_setequal(unlist(b), 1:12)
    expect_length(unlist(b), 12)
    expect_true(all(vapply(b, function(m) !is.unsorted(m), TRUE)))
  }
  set.seed(65)
  b <- zcall("rndblocks", 6L, 0.4)
  nxt <- runif(1)
  set.seed(65)
  u <- runif(5)
  starts <- c(1, which(u < 0.4) + 1)
  w <- 0:5
  for (k in 6:2) { h <- ceiling(runif(1) * k); w[c(h, k)] <- w[c(k, h)] }
  ends <- c(starts[-1] - 1, 6)
  expect_equal(b, lapply(seq_along(starts), function(i) matrix(sort(w[starts[i]:ends[i]]) + 1)))
  expect_identical(nxt, runif(1))
  expect_equal(zcall("rndblocks", 1L, 0.5), list(matrix(1)))
  expect_length(zcall("rndblocks", 5L, 1), 5)
  expect_match(conditionMessage(zcondition("rndblocks", 0L, 0.5)), "index out of bounds")
})
