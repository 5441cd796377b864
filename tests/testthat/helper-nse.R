# Whether a sampler's numerical standard error is honest: runs of the same
# model from different seeds spread their logmarg as the reported nse says.
#
# With S runs the sample sd of logmarg over its true sd is distributed as
# sqrt(chisq(S - 1) / (S - 1)) when the estimates are normal: for S = 10 that
# lies in [0.36, 1.76] with probability 0.998. The reported nse is itself an
# estimate (its root mean square over the runs stands for the true sd), good
# to some 10% with a few hundred draws and 20 lags, so the bounds widen to
# [0.3, 2.5]. An nse that understates the error threefold, as one that ignores
# the autocorrelation of a slowly mixing chain would, falls outside.
# run: a function of no arguments that calls the sampler once; it runs after
# set.seed(seed) for each seed.
expect_nse_honest <- function(run, seeds = 1:10, lo = 0.3, hi = 2.5) {
  runs <- lapply(seeds, function(seed) { set.seed(seed); run() })
  lm <- vapply(runs, function(r) r$logmarg, 0)
  nse <- sqrt(mean(vapply(runs, function(r) r$nse, 0)^2))
  ratio <- sd(lm) / nse
  expect_true(is.finite(ratio) && ratio > lo && ratio < hi,
              label = sprintf("sd(logmarg) %.3g over nse %.3g = %.3g", sd(lm), nse, ratio))
}
