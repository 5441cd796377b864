# The default thread count against one thread, for the routines with threaded
# passes (binprobit_: latent utilities; poissreg_: likelihood passes), on a
# quiet machine, beside a busy loop on every processor, and with one zuk
# process per processor at once (separate R processes, started together).
# Prints each case's median time over five runs on the default and on one
# thread, taken in turn, and their ratio.
# Run: R_LIBS=<library with zuk> Rscript bench/bench-threads.R [seconds of busy-loop cases' limit]
suppressPackageStartupMessages(library(zuk))
procs <- parallel::detectCores()
rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))

# One timed call in a new R process; threads NULL is the default.
job <- function(routine, threads) {
  c("suppressPackageStartupMessages(library(zuk))",
    "set.seed(2024); n <- 2000; k <- 5",
    "X <- cbind(1, matrix(rnorm(n * (k - 1)), n)); eta <- drop(X %*% c(-0.3, 0.8, -0.5, 0.3, 0))",
    "yb <- as.numeric(eta + rnorm(n) > 0); yp <- rpois(n, exp(eta / 2))",
    if (!is.null(threads)) sprintf("options(zuk.threads = %d)", threads),
    "set.seed(1)",
    switch(routine,
      binprobit = "t <- system.time(.Call('_zuk_binprobit_', yb, X, rep(0, k), diag(10, k), 0, 1000L, 5000L, PACKAGE = 'zuk'))",
      poissreg = "t <- system.time(.Call('_zuk_poissreg_', yp, X, rep(0, n), rep(0, k), diag(10, k), 10, 0, 1000L, 10000L, PACKAGE = 'zuk'))"),
    "cat(t[['elapsed']], '\\n')")
}

# The default and one thread in turn, five times: the median of each, so
# that a change in the machine's load falls on both alike.
both <- function(routine, copies) {
  t <- replicate(5, c(together(routine, NULL, copies), together(routine, 1L, copies)))
  apply(t, 1, median)
}

# Starts copies of a job at once and returns their mean elapsed time.
together <- function(routine, threads, copies) {
  files <- replicate(copies, tempfile(fileext = ".R"))
  outs <- paste0(files, ".out")
  for (f in files) writeLines(job(routine, threads), f)
  for (i in seq_len(copies))
    system2(rscript, c("--vanilla", shQuote(files[i])), stdout = outs[i], env = libs, wait = FALSE)
  while (!all(file.exists(outs) & file.size(outs) > 0)) Sys.sleep(0.1)
  Sys.sleep(0.2)
  t <- mean(vapply(outs, function(o) as.numeric(readLines(o)[1]), 0))
  unlink(c(files, outs))
  t
}

busyloops <- function(k) {
  as.integer(system2("bash", c("-c", shQuote(sprintf(
    "for i in $(seq %d); do (while :; do :; done) >/dev/null 2>&1 & echo $!; done", k))), stdout = TRUE))
}

cat(sprintf("default thread count against one thread, on %d processors (binprobit_ n = 2000, 6000 iterations; poissreg_ n = 2000, 11000 iterations)\n", procs))
cat(sprintf("  %-10s %-32s %9s %9s %7s\n", "routine", "machine", "default", "1 thread", "ratio"))
show <- function(routine, what, t)
  cat(sprintf("  %-10s %-32s %8.2fs %8.2fs %7.2f\n", routine, what, t[1], t[2], t[1] / t[2]))
for (routine in c("binprobit", "poissreg")) {
  show(routine, "quiet", both(routine, 1))
  pids <- busyloops(procs)
  t <- both(routine, 1)
  tools::pskill(pids)
  show(routine, sprintf("busy loop on each of %d", procs), t)
  show(routine, sprintf("%d zuk processes at once", procs), both(routine, procs))
}
