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

# a factor where numbers are asked: read as numbers it would be its codes
factormsg <- function(nm) {
  sprintf(paste("argument %s: a factor, not numbers; convert it with",
                "as.numeric(as.character(%s)) or as.integer(%s)"), nm, nm, nm)
}

# m below the 21 draws that the numerical standard error at 20 lags needs
retained21 <- function(m) {
  sprintf(paste("m must be at least 21: the numerical standard error takes",
                "autocovariances at 20 lags (got %s)"), m)
}

# nu0 at or below d + 1, or not finite: the prior mean Omega0 does not exist
nu0msg <- function(d1, got) {
  sprintf("nu0 must be finite and exceed d + 1 = %s, for the prior mean Omega0 to exist (got %s)",
          d1, got)
}

# The cases of a single-equation sampler whose sizes follow from X (n x k,
# k > 1): a row of X missing, one prior mean too many and a prior covariance
# one size too large (named B, "B0" unless the sampler takes a precision);
# and m too small after a long burn-in, which must be refused at once.
bad_regsizes <- function(base, B = "B0") {
  n <- nrow(base$X); k <- ncol(base$X)
  list(
    list(X = base$X[-1, , drop = FALSE],
         msg = sprintf("X must be %d x %d (one row per element of y), not %d x %d", n, k, n - 1, k)),
    list(b0 = c(base$b0, 0), msg = sprintf("b0 must have %d elements (one per column of X), not %d",
                                           k, k + 1)),
    c(setNames(list(diag(k + 1)), B),
      msg = sprintf("%s must be %d x %d (one row and column per column of X), not %d x %d", B, k, k,
                    k + 1, k + 1)),
    list(n0 = 300000L, m = 20L, msg = retained21(20)),
    list(m = 0L, msg = retained21(0)))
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
