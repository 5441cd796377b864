# Gaussian multivariate regression: gaussBreg_ against bayesm::rsurGibbs with
# the same regressors in every equation and the matching prior (3 equations,
# n = 1000, 4 regressors, 1000 burn-in + 20000 retained draws). gaussBreg_
# also estimates its log marginal likelihood.
#   R_LIBS=<library with zuk> Rscript bench/bench-gaussbreg.R
suppressMessages({ library(zuk); library(bayesm) })

set.seed(1)
n <- 1000; d <- 3; k <- 4; n0 <- 1000; m <- 20000
B <- matrix(seq(-1, 1, length.out = k * d), k)
Omega <- matrix(c(1, 0.5, 0.2, 0.5, 1.5, -0.3, 0.2, -0.3, 0.8), d)
X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
Y <- X %*% B + matrix(rnorm(n * d), n) %*% chol(Omega)

b0 <- rep(0, k * d); B0 <- diag(100, k * d)
# rsurGibbs takes the prior Omega ~ inverse Wishart(nu, V) and fails when V
# is given; its default V = nu I is Omega0 = nu/(nu - d - 1) I here
nu0 <- d + 3; Omega0 <- diag(nu0 / (nu0 - d - 1), d)

t_zuk <- system.time(
  r <- .Call("_zuk_gaussBreg_", Y, n, d, X, k, b0, B0, nu0, Omega0, 0, n0, m, PACKAGE = "zuk")
)[["elapsed"]]
regdata <- lapply(seq_len(d), function(j) list(y = Y[, j], X = X))
t_bayesm <- system.time(
  invisible(capture.output(b <- rsurGibbs(
    Data = list(regdata = regdata),
    Prior = list(betabar = b0, A = solve(B0), nu = nu0),
    Mcmc = list(R = n0 + m, keep = 1, nprint = 0))))
)[["elapsed"]]

cat(sprintf("gaussBreg_ (with log marginal likelihood): %.2f s\n", t_zuk))
cat(sprintf("bayesm::rsurGibbs:                         %.2f s\n", t_bayesm))
cat(sprintf("ratio bayesm / zuk: %.1f\n", t_bayesm / t_zuk))
cat(sprintf("max |posterior mean difference| of vec(B): %.4f\n",
            max(abs(rowMeans(r$betam) - colMeans(b$betadraw[-seq_len(n0), ])))))
cat(sprintf("logmarg %.3f (nse %.4f)\n", r$logmarg, r$nse))
