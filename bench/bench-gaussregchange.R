# Time of the change-point sampler, which also computes its log marginal
# likelihood and numerical standard error (two reduced runs of m draws each),
# against MCMCpack::MCMCregressChange with its marginal likelihood on the same
# data and prior: n = 500, k = 2, two regimes, 1000 burn-in and 10000 retained
# draws. Time only: MCMCregressChange's break locations and marginal
# likelihood are not a reference for this sampler's.
library(zuk)
suppressPackageStartupMessages(library(MCMCpack))

n0 <- 1000L; m <- 10000L
s2mean <- 1; s2sd <- 1
a <- 9; b <- 1  # Beta prior of the staying probability

# the shortest of reps runs, so that other load on the machine counts less
elapsed <- function(run, reps) {
  min(vapply(seq_len(reps), function(i) system.time(run(), gcFirst = TRUE)[["elapsed"]], 0))
}

set.seed(1)
n <- 500; k <- 2
X <- cbind(1, rnorm(n))
y <- drop(X %*% c(1, 0.5)) + c(rep(0, 300), rep(1, 200)) + rnorm(n)
b0 <- rep(0, k); B0 <- diag(10, k)
P0 <- matrix(c(a, 0, b, 1), 2)

tz <- elapsed(function() .Call("_zuk_gaussregchange_", y, X, 2L, b0, B0, s2mean, s2sd, P0,
                               0, n0, m, PACKAGE = "zuk"), 3)
# MCMCregressChange takes the prior precision, the inverse-gamma prior by its
# mean and variance, and one (a, b) pair for every regime
tp <- elapsed(function() MCMCregressChange(y ~ X - 1, m = 1, b0 = b0, B0 = solve(B0),
                                           sigma.mu = s2mean, sigma.var = s2sd^2, a = a, b = b,
                                           burnin = n0, mcmc = m, verbose = 0,
                                           marginal.likelihood = "Chib95"), 1)
res <- data.frame(n = n, k = k, regimes = 2, zuk = tz, MCMCregressChange = tp,
                  "MCMCregressChange/zuk" = tp / tz, check.names = FALSE)
cat("gaussregchange_: seconds for", n0, "burn-in and", m, "retained draws",
    "with the marginal likelihood (zuk: shortest of 3 runs)\n")
print(format(res, digits = 3), row.names = FALSE)
