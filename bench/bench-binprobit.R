# Binary probit: binprobit_ against MCMCpack::MCMCprobit (with its Chib (1995)
# marginal likelihood) and bayesm::rbprobitGibbs on the same simulated data
# and prior, n = 2000, k = 5, 1000 burn-in and 20000 retained draws each.
# Run: R_LIBS=<library with zuk> Rscript bench/bench-binprobit.R
suppressPackageStartupMessages({
  library(zuk)
  library(MCMCpack)
  library(bayesm)
})

set.seed(2024)
n <- 2000; k <- 5; n0 <- 1000L; m <- 20000L
X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
y <- as.numeric(X %*% c(-0.3, 0.8, -0.5, 0.3, 0) + rnorm(n) > 0)
b0 <- rep(0, k)
B0 <- diag(10, k)          # prior covariance
A0 <- solve(B0)            # the same prior as a precision

time_of <- function(expr) unname(system.time(expr)[["elapsed"]])

set.seed(1)
t_zuk <- time_of(z <- .Call("_zuk_binprobit_", y, X, b0, B0, 0, n0, m, PACKAGE = "zuk"))

set.seed(1)
dat <- data.frame(y = y, X[, -1])
t_mcmcpack <- time_of(mp <- MCMCprobit(y ~ ., data = dat, burnin = n0, mcmc = m,
                                       b0 = b0, B0 = A0, verbose = 0,
                                       marginal.likelihood = "Chib95"))

set.seed(1)
# rbprobitGibbs writes its settings with cat(); keep them out of the report
t_bayesm <- time_of(capture.output(
  bm <- rbprobitGibbs(Data = list(y = y, X = X), Prior = list(betabar = b0, A = A0),
                      Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))

cat(sprintf("binprobit_ n = %d, k = %d, %d burn-in + %d retained draws\n", n, k, n0, m))
cat(sprintf("  %-26s %8.3f s\n", "zuk binprobit_", t_zuk))
cat(sprintf("  %-26s %8.3f s   ratio %.2f\n", "MCMCpack::MCMCprobit", t_mcmcpack, t_mcmcpack / t_zuk))
cat(sprintf("  %-26s %8.3f s   ratio %.2f\n", "bayesm::rbprobitGibbs", t_bayesm, t_bayesm / t_zuk))
cat("  (ratio = other time / zuk time; above 1 means zuk is faster)\n")
cat("  posterior means\n")
print(rbind(zuk = rowMeans(z$betam), MCMCpack = colMeans(mp),
            bayesm = colMeans(bm$betadraw[-seq_len(n0), ])), digits = 4)
cat(sprintf("  log marginal likelihood: zuk %.3f (nse %.4f), MCMCpack %.3f\n",
            z$logmarg, z$nse, attr(mp, "logmarg")))
