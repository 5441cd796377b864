# Bad-input cases of the samplers, one table per sampler: each case changes
# some arguments of a valid call and gives the exact message the call must
# stop with. A sampler's table starts from bad_common(), the cases every
# sampler shares, and adds its own.

# The cases every sampler shares, from its valid arguments (a named list in
# the routine's order): non-finite data and priors, bad counts, n0 + m beyond
# int, an indefinite, asymmetric and singular prior covariance.
# finite: the arguments checked for missing values, in the order checked;
# pd: the prior covariances or precisions, named by what they are.
bad_common <- function(base, finite, pd = c(B0 = "prior covariance")) {
  cases <- list()
  for (nm in finite) {
    for (bad in list(NA, NaN, Inf)) {
      cases[[length(cases) + 1]] <- c(
        setNames(list(replace(base[[nm]], 1, bad)), nm),
        msg = paste(nm, "must not contain missing, NaN or infinite values"))
    }
  }
  for (nm in names(pd)) {
    k <- nrow(base[[nm]])
    msg <- paste(nm, "must be a symmetric positive definite", pd[[nm]])
    # indefinite: one negative eigenvalue
    indef <- diag(c(2, rep(1, k - 1)), k); indef[k, k] <- -1
    asym <- diag(k); if (k > 1) asym[1, k] <- 0.5
    cases <- c(cases, list(
      c(setNames(list(indef), nm), msg = msg),
      c(setNames(list(matrix(0, k, k)), nm), msg = msg),
      c(setNames(list(diag(k)[, -1, drop = FALSE]), nm), msg = msg)))
    if (k > 1) cases <- c(cases, list(c(setNames(list(asym), nm), msg = msg)))
  }
  c(cases, list(
    list(n0 = -1L, msg = "n0 must not be negative (got -1)"),
    list(n0 = NA_integer_, msg = "n0 must not be NA"),
    list(m = -5L, msg = "m must not be negative (got -5)"),
    list(n0 = .Machine$integer.max, m = 1L,
         msg = "n0 + m must not exceed 2147483647 iterations"),
    list(n0 = 1L, m = .Machine$integer.max,
         msg = "n0 + m must not exceed 2147483647 iterations")))
}

# Runs every case of the table against the routine: each call must stop with
# exactly its message, and the valid call must still work afterwards.
expect_bad_inputs <- function(routine, base, cases) {
  for (cs in cases) {
    changed <- cs[names(cs) != "msg"]
    stopifnot(all(names(changed) %in% names(base)))
    args <- base
    args[names(changed)] <- changed
    cond <- do.call(zcondition, c(routine, unname(args)))
    label <- paste0(routine, ": ", paste(names(changed), collapse = ", "), " -> ", cs$msg)
    expect_s3_class(cond, "error")
    if (inherits(cond, "error")) expect_identical(conditionMessage(cond), cs$msg, label = label)
  }
  expect_type(do.call(zcall, c(routine, unname(base))), "list")
}
