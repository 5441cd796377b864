# A user's interrupt (Ctrl-C) must end a long run at once, as R's interrupt
# condition, with R's generator state written back. Only an interactive R
# turns SIGINT into that condition (Rscript halts instead), so the runs go to
# a child `R --interactive` reading a script; the test sends it SIGINT in the
# middle of each run and waits for the script to say how the run ended.

test_that("an interrupt stops a long run of each sampler within seconds, and a seeded call afterwards reproduces", {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")), "no timeout command")
  dir <- tempfile("interrupt"); dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  mark <- function(name) file.path(dir, name)
  # each would run for minutes uninterrupted
  runs <- c(
    gaussreg = "z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 100000000L, 100L)",
    binprobit = "{ options(zuk.threads = 2); on.exit(options(zuk.threads = NULL)); z('binprobit_', yb, Xb, b0, B0, 0, 10000000L, 100L) }",
    dpmreg = "z('dpmreg_', y, X, b0, solve(B0), 0.5, 0.4, 1, 1, 5, 10000000L, 100L)",
    changepoint = "z('gaussregchange_', y, X, 2L, b0, B0, 0.5, 0.5, matrix(c(8, 0, 2, 1), 2), 0, 10000000L, 100L)",
    additive = "z('bayesnonparest0', y, matrix(1, n, 1), W, 6L, c(0, 0, 0), c(1, 1), c(1, 1), c(1, 1), 0.5, 0.5, 'gaussian', 0, 10000000L, 100L)")
  writeLines(c(
    "suppressPackageStartupMessages(library(zuk))",
    "z <- function(name, ...) .Call(paste0('_zuk_', name), ..., PACKAGE = 'zuk')",
    "set.seed(1); n <- 200; X <- cbind(1, rnorm(n)); y <- drop(X %*% c(1, 0.5)) + rnorm(n)",
    "W <- matrix(runif(n)); b0 <- c(0, 0); B0 <- diag(10, 2)",
    "nb <- 4000; Xb <- cbind(1, rnorm(nb)); yb <- as.numeric(drop(Xb %*% c(0.2, 0.5)) + rnorm(nb) > 0)",
    "short <- function() { set.seed(5); z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 10L, 30L) }",
    "reference <- short()",
    "results <- list()",
    sprintf("runs <- %s", paste(deparse(runs), collapse = "")),
    "for (r in names(runs)) {",
    "  set.seed(2); before <- .Random.seed",
    sprintf("  writeLines(as.character(Sys.getpid()), file.path(%s, paste0('start-', r)))", deparse(dir)),
    "  got <- tryCatch({ eval(parse(text = runs[[r]])); 'finished' }, interrupt = function(e) 'interrupted')",
    "  results[[r]] <- list(got = got, seedmoved = !identical(before, .Random.seed))",
    sprintf("  writeLines(got, file.path(%s, paste0('end-', r)))", deparse(dir)),
    "}",
    "results$replay <- identical(short(), reference)",
    sprintf("saveRDS(results, file.path(%s, 'results.rds'))", deparse(dir)),
    "quit(save = 'no')"), mark("script.R"))
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2("timeout", c("600", file.path(R.home("bin"), "R"), "--interactive", "--no-save", "--no-restore", "--quiet"),
          stdin = mark("script.R"), stdout = FALSE, stderr = FALSE, env = env, wait = FALSE)
  waitfor <- function(f, seconds) {
    limit <- Sys.time() + seconds
    while (!file.exists(f) && Sys.time() < limit) Sys.sleep(0.05)
    file.exists(f)
  }
  for (r in names(runs)) {
    expect_true(waitfor(mark(paste0("start-", r)), 120), info = r)
    pid <- as.integer(readLines(mark(paste0("start-", r))))
    Sys.sleep(1)  # well into the run
    sent <- Sys.time()
    tools::pskill(pid, tools::SIGINT)
    stopped <- waitfor(mark(paste0("end-", r)), 10)
    if (!stopped) tools::pskill(pid, tools::SIGKILL)
    expect_true(stopped, info = paste(r, "still running 10 s after the interrupt"))
    if (!stopped) return()
    expect_lt(as.numeric(difftime(Sys.time(), sent, units = "secs")), 5)
    expect_equal(readLines(mark(paste0("end-", r))), "interrupted", info = r)
  }
  expect_true(waitfor(mark("results.rds"), 60))
  res <- readRDS(mark("results.rds"))
  for (r in names(runs)) {
    expect_equal(res[[r]]$got, "interrupted", info = r)
    # the draws made before the interrupt were written back to .Random.seed
    expect_true(res[[r]]$seedmoved, info = r)
  }
  expect_true(res$replay)
})
