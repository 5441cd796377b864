# The package's main job on data that R ships: a Bayesian linear regression of
# the aggregate savings ratio of 50 countries (1960-1970) on population shares
# and income (datasets::LifeCycleSavings), fitted with the Gaussian sampler.
# Prints posterior means and standard deviations, and the log marginal
# likelihood with its numerical standard error.
suppressPackageStartupMessages(library(zuk))

d <- datasets::LifeCycleSavings
y <- d$sr
X <- cbind("(Intercept)" = 1, as.matrix(d[c("pop15", "pop75", "dpi", "ddpi")]))
k <- ncol(X)

# Vague normal prior on the coefficients (mean 0, standard deviation 100); the
# error variance has prior mean 10 and prior standard deviation 10. Burn-in 1000, 10000 retained draws, no
# progress lines.
set.seed(2024)
fit <- .Call("_zuk_gaussreg_", y, X, rep(0, k), diag(1e4, k), 10, 10, 0,
             1000L, 10000L, PACKAGE = "zuk")

draws <- rbind(fit$betam, fit$s2m)
rownames(draws) <- c(colnames(X), "s2")
cat("Savings ratio (sr), Gaussian linear regression, 10000 draws after 1000 burn-in\n\n")
tab <- cbind("posterior mean" = rowMeans(draws), "posterior sd" = apply(draws, 1, sd))
print(noquote(formatC(tab, digits = 4, format = "g")), right = TRUE)
cat(sprintf("\nlog marginal likelihood: %.4f (numerical standard error %.4f)\n",
            fit$logmarg, fit$nse))
