# Gaussian SUR with many equations: d = 30 equations with 20 regressors of
# their own each (k = 600 in all), n = 100. Reports the time to the end of a
# short chain and the peak resident memory of the process, which a dense
# store of every equation pair's cross-product (k^2 d^2 doubles, 2.6 GB)
# would dominate.
#   R_LIBS=<library with zuk> Rscript bench/bench-gausssure-wide.R
suppressMessages(library(zuk))

peak_mb <- function() {
  l <- grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", l)) / 1024
}

set.seed(1)
n <- 100; d <- 30; p <- 20; k <- d * p
X <- matrix(0, n * d, k)
for (j in seq_len(d))
  X[(seq_len(n) - 1) * d + j, (j - 1) * p + seq_len(p)] <- cbind(1, matrix(rnorm(n * (p - 1)), n))
beta <- rnorm(k, sd = 0.5)
y <- drop(X %*% beta) + rnorm(n * d)
before <- peak_mb()

m <- 21L
t <- system.time(
  r <- .Call("_zuk_gausssure1_", y, n, X, k, rep(0, k), diag(10, k), d + 3, diag(d), 0,
             0L, m, PACKAGE = "zuk")
)[["elapsed"]]

cat(sprintf("d = %d, k = %d, n = %d: %d iterations in %.2f s\n", d, k, n, m, t))
cat(sprintf("peak resident memory: %.0f MB (%.0f MB before the call)\n", peak_mb(), before))
cat(sprintf("a dense cross-product store alone would take %.0f MB\n", k^2 * d^2 * 8 / 2^20))
cat(sprintf("max |posterior mean - truth| of beta: %.3f\n", max(abs(rowMeans(r$betam) - beta))))
