# Gaussian SUR: gausssure1_ against bayesm::rsurGibbs on the same data and
# prior (3 equations, n = 1000, 4 regressors each, 20000 retained draws).
# gausssure1_ also estimates its log marginal likelihood.
#   R_LIBS=<library with zuk> Rscript bench/bench-gausssure.R
suppressMessages({ library(zuk); library(bayesm) })

set.seed(1)
n <- 1000; d <- 3; p <- 4; k <- d * p; R <- 20000
beta <- seq(-1, 1, length.out = k)
Omega <- matrix(c(1, 0.5, 0.2, 0.5, 1.5, -0.3, 0.2, -0.3, 0.8), d)
Xe <- lapply(seq_len(d), function(j) cbind(1, matrix(rnorm(n * (p - 1)), n)))
E <- matrix(rnorm(n * d), n) %*% chol(Omega)
ye <- lapply(seq_len(d), function(j) drop(Xe[[j]] %*% beta[(j - 1) * p + seq_len(p)]) + E[, j])

# stacked by observation: y_i = (y_i1, y_i2, y_i3), X_i block-diagonal
y <- c(t(do.call(cbind, ye)))
X <- matrix(0, n * d, k)
for (j in seq_len(d)) X[(seq_len(n) - 1) * d + j, (j - 1) * p + seq_len(p)] <- Xe[[j]]

b0 <- rep(0, k); B0 <- diag(100, k)
# rsurGibbs refuses a scale V of its own here: its default prior is Omega ~
# inverse Wishart(d + 3, (d + 3) I), which is zuk's Omega^-1 ~ Wishart(nu0, R0)
# with R0 = ((nu0 - d - 1) Omega0)^-1 for nu0 = d + 3 and Omega0 = nu0 I / (nu0 - d - 1)
nu0 <- d + 3; Omega0 <- nu0 / (nu0 - d - 1) * diag(d)

t_zuk <- system.time(
  r <- .Call("_zuk_gausssure1_", y, n, X, k, b0, B0, nu0, Omega0, 0, 0L, R, PACKAGE = "zuk")
)[["elapsed"]]
regdata <- lapply(seq_len(d), function(j) list(y = ye[[j]], X = Xe[[j]]))
t_bayesm <- system.time(
  invisible(capture.output(b <- rsurGibbs(
    Data = list(regdata = regdata),
    Prior = list(betabar = b0, A = solve(B0)),
    Mcmc = list(R = R, keep = 1, nprint = 0))))
)[["elapsed"]]

cat(sprintf("gausssure1_ (with log marginal likelihood): %.2f s\n", t_zuk))
cat(sprintf("bayesm::rsurGibbs:                           %.2f s\n", t_bayesm))
cat(sprintf("ratio bayesm / zuk: %.1f\n", t_bayesm / t_zuk))
cat(sprintf("max |posterior mean difference| of beta: %.4f\n",
            max(abs(rowMeans(r$betam) - colMeans(b$betadraw)))))
cat(sprintf("logmarg %.3f (nse %.4f)\n", r$logmarg, r$nse))
