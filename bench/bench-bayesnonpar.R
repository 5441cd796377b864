# Time of the nonparametric estimation driver (design, chain, log marginal
# likelihood with its reduced runs, summaries and function estimates) on its
# Gaussian and Student-t paths, against mgcv::gam on the same data, a
# frequentist penalised fit given for reference only: n = 1000, an intercept
# and two spline blocks of 10 knots, 1000 burn-in and 10000 retained draws.
# The driver's own stage and progress lines go to standard output.
library(zuk)
suppressPackageStartupMessages(library(mgcv))

n0 <- 1000L; m <- 10000L; n <- 1000L; K <- c(10L, 10L)
set.seed(1)
w1 <- runif(n); w2 <- rnorm(n)
y <- 1 + sin(2 * pi * w1) + 0.5 * w2^2 + 0.3 * rt(n, 5)
V0 <- matrix(1, n, 1); W <- cbind(w1, w2)
args <- list(y, V0, W, K, c(1, 0, 0, 0, 0), c(1, 1, 1), c(1, 1, 1), c(1, 1, 1), 0.1, 0.1)

# the shortest of reps runs, so that other load on the machine counts less
elapsed <- function(run, reps) {
  min(vapply(seq_len(reps), function(i) system.time(run(), gcFirst = TRUE)[["elapsed"]], 0))
}
fit <- function(method, nu) function() do.call(.Call, c("_zuk_bayesnonparest0", args,
                                                        list(method, nu, n0, m), PACKAGE = "zuk"))
tg <- elapsed(fit("gaussian", 5), 2)
tt <- elapsed(fit("student-t", 5), 1)
tm <- elapsed(function() gam(y ~ s(w1, k = 10) + s(w2, k = 10), method = "REML"), 3)

# iterations: the Gaussian chain plus one reduced run of m; the t chain plus two
res <- data.frame(fit = c("bayesnonparest0 gaussian", "bayesnonparest0 student-t", "mgcv::gam REML"),
                  seconds = c(tg, tt, tm),
                  iterations = c(n0 + 2 * m, n0 + 3 * m, NA))
res$"microseconds/iteration" <- 1e6 * res$seconds / res$iterations
cat("\nbayesnonparest0: n =", n, ", intercept and two spline blocks of K = 10,", n0,
    "burn-in and", m, "retained draws\n")
print(format(res, digits = 3), row.names = FALSE)
