# Time of the Poisson sampler, which also computes its Metropolis-Hastings
# estimate of the log marginal likelihood (m further proposal draws), against
# MCMCpack::MCMCpoisson (random-walk Metropolis, Laplace marginal likelihood)
# on the same data and prior: n = 2000, k = 5, 1000 burn-in and 20000 retained
# draws. MCMCpoisson takes no offset, so both run with a zero offset.
library(zuk)
suppressPackageStartupMessages(library(MCMCpack))

n0 <- 1000L; m <- 20000L
elapsed <- function(expr) unname(system.time(expr, gcFirst = TRUE)["elapsed"])

one <- function(n, k) {
  set.seed(1)
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  y <- rpois(n, exp(drop(X %*% seq(-0.5, 0.5, length.out = k))))
  b0 <- rep(0, k); B0 <- diag(100, k)
  out <- NULL
  tz <- elapsed(out <- .Call("_zuk_poissreg_", y, X, rep(0, n), b0, B0, 10, 0,
                             n0, m, PACKAGE = "zuk"))
  # MCMCpoisson takes the prior precision
  tp <- elapsed(MCMCpoisson(y ~ X - 1, burnin = n0, mcmc = m, b0 = b0,
                            B0 = solve(B0), marginal.likelihood = "Laplace",
                            verbose = 0, seed = 1))
  data.frame(n = n, k = k, zuk = tz, MCMCpoisson = tp,
             "MCMCpoisson/zuk" = tp / tz, "zuk rate" = out$rate,
             check.names = FALSE)
}

res <- one(2000, 5)
cat("poissreg_: seconds for", n0, "burn-in and", m, "retained draws\n")
print(format(res, digits = 3), row.names = FALSE)
