# The per-observation passes split across threads must leave every draw and
# every result of a chain unchanged, bit for bit.
withthreads <- function(threads, f) {
  old <- options(zuk.threads = threads)
  on.exit(options(old))
  set.seed(7)
  f()
}

test_that("samplers give identical results on 1 thread and on several", {
  set.seed(1)
  n <- 3000; k <- 3
  X <- cbind(1, matrix(rnorm(n * (k - 1)), n))
  eta <- drop(X %*% c(0.2, -0.5, 0.4))
  yb <- as.numeric(eta + rnorm(n) > 0)
  yp <- rpois(n, exp(eta))
  runs <- list(
    binprobit = function() zcall("binprobit_", yb, X, rep(0, k), diag(10, k), 0, 5L, 50L),
    poissreg = function() zcall("poissreg_", yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 5L, 50L),
    # fewer candidates than threads: each pass over the rows is split instead
    poissfew = function() zcall("poissreg_", yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 0L, 2L))
  for (r in names(runs)) {
    one <- withthreads(1, runs[[r]])
    several <- withthreads(4, runs[[r]])
    expect_identical(several, one, label = r)
    expect_true(all(is.finite(one$betam)), label = r)
  }
})

test_that("a bad thread setting is an error", {
  X <- cbind(1, c(-1, 0, 1, 2)); y <- c(0, 1, 0, 1)
  for (bad in list(0, 2.5, NA, "2", c(1, 2)))
    expect_error(withthreads(bad, function() zcall("binprobit_", y, X, c(0, 0), diag(2), 0, 1L, 30L)),
                 "zuk.threads must be one whole number from 1 to 1024")
})

# R users run chains in parallel by forking (parallel's mclapply and
# mcparallel, future's multicore plan). The OpenMP runtime's worker threads do
# not survive a fork, so a child that entered a parallel region after its
# parent had one would wait for them forever: every pass of a forked child
# runs serially, whatever the settings, and gives the serial results. The
# children run in a separate R process under a time limit, so that a
# regression to the hang fails the test instead of stalling the suite.
test_that("forked children run threaded routines serially, never hang, and equal the serial results", {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")), "no timeout command")
  script <- tempfile(fileext = ".R"); out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, out)))
  writeLines(c(
    "suppressPackageStartupMessages(library(zuk))",
    "set.seed(1); n <- 2000; k <- 5",
    "X <- cbind(1, matrix(rnorm(n * (k - 1)), n)); eta <- drop(X %*% c(0.2, -0.5, 0.4, 0.1, -0.2))",
    "yb <- as.numeric(eta + rnorm(n) > 0); yp <- rpois(n, exp(eta / 2))",
    "z <- function(name, ...) .Call(paste0('_zuk_', name), ..., PACKAGE = 'zuk')",
    "calls <- list(",
    "  binprobit = function() { set.seed(3); z('binprobit_', yb, X, rep(0, k), diag(10, k), 0, 20L, 100L) },",
    "  poissreg = function() { set.seed(3); z('poissreg_', yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 20L, 300L) },",
    "  latent = function() { set.seed(3); z('zgenbinprobit', yb, n, eta, rep(1, n)) })",
    "run <- function() lapply(calls, function(f) f())",
    "options(zuk.threads = 1); serial <- run()",
    "same <- list()",
    "for (setting in list(NULL, 4)) {",
    "  options(zuk.threads = setting)",
    "  parent <- run()  # the parent's own threaded passes first",
    "  jobs <- lapply(calls, function(f) parallel::mcparallel(f()))",
    "  kids <- parallel::mccollect(jobs, wait = TRUE)",
    "  same[[length(same) + 1]] <- c(parent = identical(parent, serial), children = identical(unname(kids), unname(serial)))",
    "}",
    "Sys.setenv(ZUK_NUM_THREADS = '4'); options(zuk.threads = NULL)",
    "kids <- parallel::mclapply(calls, function(f) f(), mc.cores = 2)",
    "same[[length(same) + 1]] <- c(children = identical(unname(kids), unname(serial)))",
    sprintf("saveRDS(same, %s)", deparse(out))), script)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  status <- suppressWarnings(system2("timeout", c("300", file.path(R.home("bin"), "Rscript"), "--vanilla", shQuote(script)),
                                     env = env, stdout = FALSE, stderr = FALSE))
  expect_equal(status, 0, info = "124 is the time limit: a forked child hung")
  if (status != 0) return()
  same <- readRDS(out)
  expect_length(same, 3)
  for (s in same) expect_true(all(s), info = paste(names(s), s, collapse = " "))
})
