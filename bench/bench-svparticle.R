# Time of the auxiliary particle-filter likelihoods of the stochastic-
# volatility regression as the number of particles M doubles: each pass
# resamples 5M and M particles by bisection of the cumulative weights, so the
# time should about double with M (a scan from the front would quadruple it).
library(zuk)

# the shortest of reps runs, so that other load on the machine counts less
elapsed <- function(run, reps) {
  min(vapply(seq_len(reps), function(i) system.time(run(), gcFirst = TRUE)[["elapsed"]], 0))
}

set.seed(1)
n <- 500
beta <- c(0.5, -1)
theta <- c(-0.5, 2, log(0.3))
X <- cbind(1, rnorm(n))
L <- exp(theta[2]); phi <- (L - 1) / (L + 1); s <- exp(theta[3])
h <- numeric(n); h[1] <- theta[1] + s / sqrt(1 - phi^2) * rnorm(1)
for (t in 2:n) h[t] <- theta[1] + phi * (h[t - 1] - theta[1]) + s * rnorm(1)
y <- c(X %*% beta) + exp(h / 2) * rnorm(n)

Ms <- c(500L, 1000L, 2000L, 4000L)
res <- do.call(rbind, lapply(Ms, function(M) {
  tn <- elapsed(function() .Call("_zuk_likregsv", beta, theta, y, X, M, PACKAGE = "zuk"), 3)
  tt <- elapsed(function() .Call("_zuk_likregtsv", beta, theta, y, X, 8, M, PACKAGE = "zuk"), 3)
  data.frame(M = M, likregsv = tn, likregtsv = tt)
}))
res$"ratio to M/2 (normal)" <- c(NA, res$likregsv[-1] / res$likregsv[-nrow(res)])
res$"ratio to M/2 (t)" <- c(NA, res$likregtsv[-1] / res$likregtsv[-nrow(res)])
cat("likregsv, likregtsv: seconds for n =", n, "observations (shortest of 3 runs)\n")
print(format(res, digits = 3), row.names = FALSE)
