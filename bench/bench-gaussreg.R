# Time of the Gaussian sampler, which also computes its log marginal likelihood
# and numerical standard error, against MCMCpack::MCMCregress (with its
# marginal likelihood) and bayesm::runiregGibbs on the same data and prior:
# 1000 burn-in and 20000 retained draws.
library(zuk)
suppressPackageStartupMessages({
  library(MCMCpack)
  library(bayesm)
})

n0 <- 1000L; m <- 20000L
s2mean <- 1; s2sd <- 1
# the inverse gamma of s2 with this mean and sd, as shape and scale doubled
a <- s2mean^2 / s2sd^2 + 2; nu0 <- 2 * a; d0 <- 2 * (a - 1) * s2mean

# the shortest of reps runs, so that other load on the machine counts less
elapsed <- function(run, reps) {
  min(vapply(seq_len(reps), function(i) system.time(run(), gcFirst = TRUE)[["elapsed"]], 0))
}

one <- function(n, k, reps) {
  set.seed(1)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  y <- drop(X %*% seq(-1, 1, length.out = k)) + rnorm(n)
  b0 <- rep(0, k); B0 <- diag(100, k)
  tz <- elapsed(function() .Call("_zuk_gaussreg_", y, X, b0, B0, s2mean, s2sd, 0, n0, m,
                      PACKAGE = "zuk"), reps)
  # MCMCregress takes the prior precision and sigma^2 ~ IG(c0/2, d0/2)
  tp <- elapsed(function() MCMCregress(y ~ X - 1, burnin = n0, mcmc = m, b0 = b0,
                            B0 = solve(B0), c0 = nu0, d0 = d0,
                            marginal.likelihood = "Chib95", verbose = 0), reps)
  # runiregGibbs has no burn-in: it runs n0 + m draws; sigma^2 ~ nu ssq/chisq(nu)
  # (it prints its prior and settings whatever nprint says; its value is
  # assigned, or capture.output would print the draws inside the timing)
  tb <- elapsed(function() {
    capture.output(v <- runiregGibbs(
      Data = list(y = y, X = X),
      Prior = list(betabar = b0, A = solve(B0), nu = nu0, ssq = d0 / nu0),
      Mcmc = list(R = n0 + m, keep = 1, nprint = 0)))
    v
  }, reps)
  data.frame(n = n, k = k, zuk = tz, MCMCregress = tp, runiregGibbs = tb,
             "MCMCregress/zuk" = tp / tz, "runiregGibbs/zuk" = tb / tz,
             check.names = FALSE)
}

res <- rbind(one(1000, 5, 3), one(10000, 20, 1))
cat("gaussreg_: seconds for", n0, "burn-in and", m, "retained draws (shortest of 3 runs for n = 1000)\n")
print(format(res, digits = 3), row.names = FALSE)
