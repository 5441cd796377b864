# Time of the single-index sampler with a log-linear error variance, with its
# log marginal likelihood and numerical standard error: n = 500 observations,
# p = 2 linear covariates, q = 2 free index coefficients, d = 2 log-variance
# covariates, a spline of 10 knots on the index, 1000 burn-in and 10000
# retained draws. Every iteration rebuilds the design at the new index; the
# first reduced run of the marginal likelihood takes m more iterations of the
# coefficient and index blocks. No installed package fits this model, so there
# is no comparison.
library(zuk)

n <- 500L; n0 <- 1000L; m <- 10000L; K <- 10L
set.seed(1)
V0 <- cbind(1, rnorm(n)); x1 <- rnorm(n); X <- matrix(rnorm(2 * n), n)
W <- cbind(1, runif(n, -1, 1))
w <- x1 + drop(X %*% c(0.6, -0.4))
y <- drop(V0 %*% c(1, 0.5)) + 2 * sin(w) + exp(0.5 * drop(W %*% c(-1, 1.5))) * rnorm(n)

# (the sampler writes its progress blocks to standard output)
t <- system.time(
  r <- .Call("_zuk_gaussregsingleind_", y, V0, x1, X, W, K, c(1, 0.5, 0, 0), c(0, 0),
             diag(4, 2), c(0, 0), diag(4, 2), c(1, 1), c(2, 2), c(1, 2), c(0.5, -0.3), c(0, 0),
             n0, m, PACKAGE = "zuk"),
  gcFirst = TRUE)[["elapsed"]]
iters <- n0 + 2 * m
cat("\ngaussregsingleind_: n =", n, ", q = 2, K =", K, ",", n0, "burn-in and", m,
    "retained draws, then", m, "reduced-run iterations\n")
print(format(data.frame(seconds = t, "ms per iteration" = 1000 * t / iters,
                        logmarg = r$logmarg, margnse = r$margnse, check.names = FALSE),
             digits = 4), row.names = FALSE)
