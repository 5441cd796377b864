# Time of the Dirichlet-process scale-mixture regression sampler with its log
# marginal likelihood: n = 500, k = 3, 1000 burn-in and 10000 retained draws
# (and as many reduced-run iterations), Student-t(3) errors. No other package
# fits this model, so the time stands alone; the 2500-particle likelihood,
# which runs once, is timed on its own as well.
library(zuk)

n0 <- 1000L; m <- 10000L
set.seed(1)
n <- 500; k <- 3
X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
beta <- seq(-1, 1, length.out = k)
y <- drop(X %*% beta) + rt(n, 3)

tz <- system.time(r <- .Call("_zuk_dpmreg_", y, X, rep(0, k), diag(0.01, k), 1, 1, 1, 1, 5,
                             n0, m, PACKAGE = "zuk"))[["elapsed"]]
tl <- system.time(.Call("_zuk_likdpm", y, drop(X %*% rowMeans(r$betam)), mean(r$tau2m), 1, 5,
                        2500L, PACKAGE = "zuk"))[["elapsed"]]
iters <- n0 + 2 * m
cat("dpmreg_: n =", n, ", k =", k, ",", n0, "burn-in and", m, "retained draws (plus", m,
    "reduced-run iterations)\n")
print(format(data.frame(seconds = tz, "likelihood (2500 particles)" = tl,
                        "ms per iteration" = 1000 * (tz - tl) / iters,
                        logmarg = r$logmarg, margnse = r$margnse, check.names = FALSE),
             digits = 3), row.names = FALSE)
