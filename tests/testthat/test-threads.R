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

test_that("a bad thread setting is refused before any draw, saying what was given; a whole number in a string is taken", {
  X <- cbind(1, c(-1, 0, 1, 2)); y <- c(0, 1, 0, 1)
  calls <- list(
    binprobit = function() zcall("binprobit_", y, X, c(0, 0), diag(2), 0, 1L, 30L),
    latent = function() zcall("zgenbinprobit", y, 4L, c(0, 0, 0, 0), c(1, 1, 1, 1)),
    poissreg = function() zcall("poissreg_", c(0, 2, 1, 3), X, rep(0, 4), c(0, 0), diag(2), 10, 0, 1L, 5L))
  cases <- list(list(0, "0"), list(2.5, "2.5"), list(NA, "NA"), list(NA_real_, "NA"),
                list(TRUE, "TRUE"), list(c(1, 2), "2 values"), list(list(2), "a list"),
                list("two", '"two"'), list("0", '"0"'), list(NA_character_, "NA"),
                list(factor(2), "a factor"))
  for (case in cases) for (f in names(calls)) {
    set.seed(7); before <- .Random.seed  # as withthreads seeds
    expect_error(withthreads(case[[1]], calls[[f]]),
                 paste0("zuk.threads must be one whole number from 1 to 1024 (got ", case[[2]], ")"),
                 fixed = TRUE, info = f)
    expect_identical(.Random.seed, before, info = paste(f, case[[2]]))
  }
  for (f in names(calls))
    expect_identical(withthreads("2", calls[[f]]), withthreads(2L, calls[[f]]), info = f)
})

# R users run chains in parallel by forking (parallel's mclapply and
# mcparallel, future's multicore plan). The OpenMP runtime's worker threads do
# not survive a fork, so a child that entered a parallel region after its
# parent had one would wait for them forever: every pass of a forked child
# runs serially, whatever the settings, and gives the serial results. The
# children run in a separate R process under a time limit, so that a
# regression to the hang fails the test instead of stalling the suite.
forkscript <- function(lines) {
  script <- tempfile(fileext = ".R"); out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, out)))
  writeLines(c(
    "set.seed(1); n <- 2000; k <- 5",
    "X <- cbind(1, matrix(rnorm(n * (k - 1)), n)); eta <- drop(X %*% c(0.2, -0.5, 0.4, 0.1, -0.2))",
    "yb <- as.numeric(eta + rnorm(n) > 0); yp <- rpois(n, exp(eta / 2))",
    "z <- function(name, ...) .Call(paste0('_zuk_', name), ..., PACKAGE = 'zuk')",
    # long enough that a pass site on the default tries the threads
    "calls <- list(",
    "  binprobit = function() { set.seed(3); z('binprobit_', yb, X, rep(0, k), diag(10, k), 0, 200L, 1500L) },",
    "  poissreg = function() { set.seed(3); z('poissreg_', yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 200L, 1500L) },",
    "  latent = function() { set.seed(3); for (i in 1:300) z('zgenbinprobit', yb, n, eta, rep(1, n)) })",
    "run <- function() lapply(calls, function(f) f())",
    # the threads the process has now: an OpenMP runtime keeps its workers
    # after a parallel region, so more than one shows that it ran threads
    "threadsnow <- function() as.integer(sub('Threads:', '', grep('^Threads:', readLines('/proc/self/status'), value = TRUE)))",
    "same <- list()",
    lines,
    sprintf("saveRDS(same, %s)", deparse(out))), script)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  status <- suppressWarnings(system2("timeout", c("300", file.path(R.home("bin"), "Rscript"), "--vanilla", shQuote(script)),
                                     env = env, stdout = FALSE, stderr = FALSE))
  expect_equal(status, 0, info = "124 is the time limit: a forked child hung")
  if (status != 0) return(NULL)
  readRDS(out)
}

skip_fork <- function() {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")), "no timeout command")
  skip_if_not(file.exists("/proc/self/status"), "no /proc")
}

test_that("forked children run threaded routines serially, never hang, and equal the serial results", {
  skip_fork()
  same <- forkscript(c(
    "suppressPackageStartupMessages(library(zuk))",
    "options(zuk.threads = 1); serial <- run()",
    # a count first, so that the default's children too are forked from a
    # parent whose runtime has run threads
    "for (setting in list(4, NULL)) {",
    "  options(zuk.threads = setting)",
    "  parent <- run()",
    "  jobs <- lapply(calls, function(f) parallel::mcparallel(f()))",
    "  kids <- parallel::mccollect(jobs, wait = TRUE)",
    "  same[[length(same) + 1]] <- c(threads = threadsnow() > 1, parent = identical(parent, serial),",
    "                                children = identical(unname(kids), unname(serial)))",
    "}",
    "Sys.setenv(ZUK_NUM_THREADS = '4'); options(zuk.threads = NULL)",
    "kids <- parallel::mclapply(calls, function(f) f(), mc.cores = 2)",
    "same[[length(same) + 1]] <- c(children = identical(unname(kids), unname(serial)))"))
  if (is.null(same)) return()
  expect_length(same, 3)
  for (s in same) expect_true(all(s), info = paste(names(s), s, collapse = " "))
})

# A child may load the package only after the fork, from a parent whose
# OpenMP runtime another package has already run: the child's process is
# then the one that loaded the package, yet its runtime waits for threads it
# does not have. Here the other package is a small OpenMP library built for
# the test.
test_that("children that load the package after a fork from a parent that ran OpenMP threads elsewhere run serially", {
  skip_fork()
  dir <- tempfile("omp"); dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(c(
    "#include <R.h>", "#include <Rinternals.h>",
    "SEXP spin(SEXP n) {",
    "  double s = 0; int N = asInteger(n);",
    "#pragma omp parallel for reduction(+:s) num_threads(4)",
    "  for (int i = 0; i < N; i++) s += i * 0.5;",
    "  return ScalarReal(s);",
    "}"), file.path(dir, "spin.c"))
  writeLines(c("PKG_CFLAGS = $(SHLIB_OPENMP_CFLAGS)", "PKG_LIBS = $(SHLIB_OPENMP_CFLAGS)"), file.path(dir, "Makevars"))
  built <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "spin.so")),
                                                    shQuote(file.path(dir, "spin.c"))),
                   env = paste0("R_MAKEVARS_USER=", file.path(dir, "Makevars")), stdout = FALSE, stderr = FALSE)
  skip_if_not(built == 0 && file.exists(file.path(dir, "spin.so")), "no OpenMP library could be built")
  same <- forkscript(c(
    sprintf("dyn.load(%s); .Call('spin', 1000000L)", deparse(file.path(dir, "spin.so"))),
    "same$threads <- threadsnow() > 1",
    "for (setting in list(NULL, 4)) {",
    "  kids <- parallel::mclapply(calls, function(f) {",
    "    suppressPackageStartupMessages(library(zuk)); options(zuk.threads = setting); f()",
    "  }, mc.cores = 3)",
    "  same[[length(same) + 1]] <- kids",
    "}",
    "suppressPackageStartupMessages(library(zuk)); options(zuk.threads = 1)",
    "same$serial <- run()"))
  if (is.null(same)) return()
  expect_true(same$threads)
  for (i in 2:3) expect_identical(unname(same[[i]]), unname(same$serial))
})
