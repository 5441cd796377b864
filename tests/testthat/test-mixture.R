# The normal-mixture table for log chi-square(1).

test_that("both table routines return the thirty constants bit for bit", {
  tab <- cbind(
    c(0.00609, 0.04775, 0.13057, 0.20674, 0.22715, 0.18842, 0.12047, 0.05591, 0.01575, 0.00115),
    c(1.92677, 1.34744, 0.73504, 0.02266, -0.85173, -1.97278, -3.46788, -5.55246, -8.68384, -14.65),
    c(0.11265, 0.17788, 0.26768, 0.40611, 0.62699, 0.98583, 1.57469, 2.54498, 4.16591, 7.33342))
  a <- zcall("makemixt_")
  expect_identical(a, tab)
  expect_identical(zcall("makelmxmixt"), a)
  w <- a[, 1]
  expect_identical(sum(w), 1)
  s <- 0
  for (x in w) s <- s + x
  expect_identical(s, 1)
})

test_that("the table approximates the log chi-square(1) distribution", {
  tab <- zcall("makemixt_")
  # mean and variance of log chi-square(1): digamma(1/2) + log 2 and pi^2/2
  m <- sum(tab[, 1] * tab[, 2])
  v <- sum(tab[, 1] * (tab[, 3] + tab[, 2]^2)) - m^2
  expect_equal(m, digamma(0.5) + log(2), tolerance = 1e-3)
  expect_equal(v, pi^2 / 2, tolerance = 1e-3)
  x <- c(-8, -3, 0, 1.5)
  mix <- sapply(x, function(u) sum(tab[, 1] * pnorm(u, tab[, 2], sqrt(tab[, 3]))))
  expect_equal(mix, pchisq(exp(x), 1), tolerance = 1e-2)
})
