# Every sampler refuses a number of retained draws it cannot summarise before
# it does any work: the error comes with one message naming m, and not one
# random number has been drawn (a chain that ran first, only to fail in its
# summaries, would have moved R's generator). The smallest accepted m runs.

retained_msg <- function(least, m) {
  if (least == 1L) return(sprintf("m must be at least 1 (got %d)", m))
  if (least == 21L) return(retained21(m))
  sprintf(paste("m must be at least %d: the ordinate runs of round(0.75 m) iterations need",
                "21 draws for the numerical standard error at 20 lags (got %d)"), least, m)
}

test_that("every sampler refuses too few retained draws before drawing anything", {
  calls <- all_sampler_calls()
  expect_setequal(names(calls), c(
    "gaussreg_", "tregnufixed_", "tgaussreg_", "ttregnufixed_", "binprobit_",
    "bintprobitnufixed_", "poissreg_", "gausssure1_", "tsure1_", "gaussBreg_", "tBreg_",
    "dpmreg_", "gaussregchange_", "regghetnufixed_", "regthetnufixed_", "bayesnonparest0",
    "gaussregsingleind_"))
  for (name in names(calls)) {
    cs <- calls[[name]]
    for (m in unique(c(cs$least - 1L, 0L))) {
      args <- cs$args
      # a long burn-in: a sampler that ran its chain before the check would
      # take minutes here instead of failing at once
      args$n0 <- 200000L
      args$m <- m
      set.seed(5)
      before <- .Random.seed
      cond <- do.call(zcondition, c(name, unname(args)))
      expect_s3_class(cond, "error")
      expect_identical(conditionMessage(cond), retained_msg(cs$least, m), label = name)
      expect_identical(.Random.seed, before, label = paste(name, "left R's generator alone"))
    }
  }
})

test_that("every sampler runs with its smallest number of retained draws", {
  calls <- all_sampler_calls()
  for (name in names(calls)) {
    cs <- calls[[name]]
    args <- cs$args
    args$m <- cs$least
    set.seed(6)
    res <- do.call(zcall, c(name, unname(args)))
    lm <- if (name == "bayesnonparest0") res$logmargls$logmarg else res[["logmarg"]]
    expect_true(is.finite(lm), label = paste(name, "logmarg is finite"))
  }
})
