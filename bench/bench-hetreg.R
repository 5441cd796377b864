# Time of the two samplers of a regression with a log-linear error variance,
# Gaussian and Student-t errors, each with its log marginal likelihood and
# numerical standard error: n = 2000 observations, k = 4 mean and p = 2
# log-variance regressors, 1000 burn-in and 20000 retained draws. No installed
# package fits this model, so there is no comparison.
library(zuk)

n <- 2000L; k <- 4L; p <- 2L; n0 <- 1000L; m <- 20000L; nu <- 5
set.seed(1)
X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
W <- cbind(1, runif(n, -1, 1))
s <- exp(0.5 * drop(W %*% c(-0.3, 0.8)))
yg <- drop(X %*% seq(-1, 1, length.out = k)) + s * rnorm(n)
yt <- drop(X %*% seq(-1, 1, length.out = k)) + s * rt(n, nu)
b0 <- rep(0, k); B0 <- diag(100, k); delta0 <- rep(0, p); D0 <- diag(10, p)

# The Gaussian chain runs n0 + 1000 iterations for its evaluation point and m
# more; the Student-t chain runs n0 + m, then round(0.75 m) with the component
# and delta draws for the delta ordinate and as many of beta and the weights
# alone for the beta ordinate.
# (the Gaussian sampler writes its five stage lines to standard output)
tg <- system.time(
  rg <- .Call("_zuk_regghetnufixed_", yg, X, W, b0, B0, delta0, D0, n0, m, PACKAGE = "zuk"),
  gcFirst = TRUE)[["elapsed"]]
tt <- system.time(
  rt <- .Call("_zuk_regthetnufixed_", yt, X, W, b0, B0, delta0, D0, nu, n0, m, PACKAGE = "zuk"),
  gcFirst = TRUE)[["elapsed"]]
m75 <- floor(0.75 * m + 0.5)
res <- data.frame(
  sampler = c("regghetnufixed_", "regthetnufixed_"),
  iterations = c(n0 + 1000 + m, n0 + m + 2 * m75),
  seconds = c(tg, tt),
  "ms per iteration" = 1000 * c(tg / (n0 + 1000 + m), tt / (n0 + m + 2 * m75)),
  logmarg = c(rg$logmarg, rt$logmarg), margnse = c(rg$margnse, rt$margnse),
  check.names = FALSE)
cat("n =", n, "k =", k, "p =", p, ":", n0, "burn-in and", m, "retained draws\n")
print(format(res, digits = 4), row.names = FALSE)
