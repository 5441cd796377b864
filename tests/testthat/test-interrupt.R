# A user's interrupt (Ctrl-C) must end a long run at once, as R's interrupt
# condition signalled once, and an R error raised while the run looks for
# events (a time limit) must reach the caller as that error; either way R's
# generator state is written back and R and the package go on drawing from
# one stream. Only an interactive R turns SIGINT into that condition (Rscript
# halts instead), so the runs go to a child `R --interactive` reading a
# script; the test sends it SIGINT in the middle of each run and waits for
# the script to say how the run ended.
#
# On a busy machine (CI compiles the C++ tests beside these) the child may
# get a small share of a core, and a second by the clock may be a tenth of
# a second of its work. So where Linux tells a thread's CPU time, "into the
# run" and the lag after the interrupt are counted in the user CPU time of
# the child's main thread, which runs the routine and looks for the
# interrupt, and not by the clock.

# The user CPU seconds of process pid's main thread, or NA where the system
# does not tell them.
threadcpu <- function(pid) {
  line <- tryCatch(readLines(sprintf("/proc/%d/task/%d/stat", pid, pid), warn = FALSE),
                   error = function(e) character(), warning = function(w) character())
  if (length(line) != 1) return(NA_real_)
  # the fields after the command name, which may hold spaces, start at the
  # third: utime is the fourteenth, in clock ticks
  fields <- strsplit(sub("^.*\\) ", "", line), " ", fixed = TRUE)[[1]]
  as.numeric(fields[12]) / ticks()
}
ticks <- local({
  tck <- NULL
  function() {
    if (is.null(tck))
      tck <<- suppressWarnings(as.numeric(system2("getconf", "CLK_TCK", stdout = TRUE, stderr = FALSE)))
    if (length(tck) != 1 || is.na(tck)) 100 else tck
  }
})

# Writes the script of a child R around runs (named R expressions, each of
# which would go on for minutes), starts it, interrupts each run `after`
# seconds into it unless it is listed in `unsent`, and returns what the child
# saved: per run how it ended, whether .Random.seed moved, whether the stream
# goes on from it, and the seconds from SIGINT to the end of the run (lags,
# of the main thread's CPU time where known, and clock, by the clock). extra
# holds, by name, runs written out as script lines after the others: they
# mark their start and end with put(pid, "start-NAME") and put(stamp(),
# "end-NAME") as the loop does, and the parent interrupts them too.
interruptruns <- function(runs, setup = character(), unsent = character(), after = 1,
                          extra = list()) {
  dir <- tempfile("interrupt"); dir.create(dir)
  mark <- function(name) file.path(dir, name)
  writeLines(c(
    "suppressPackageStartupMessages(library(zuk))",
    "z <- function(name, ...) .Call(paste0('_zuk_', name), ..., PACKAGE = 'zuk')",
    "set.seed(1); n <- 200; X <- cbind(1, rnorm(n)); y <- drop(X %*% c(1, 0.5)) + rnorm(n)",
    "W <- matrix(runif(n)); b0 <- c(0, 0); B0 <- diag(10, 2)",
    setup,
    "short <- function() { set.seed(5); z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 10L, 30L) }",
    "reference <- short()",
    # After an interrupted run both the package and R must draw on from the
    # state it left: five normals through the package, then R's next
    # uniform, exactly as R would draw them from that state.
    "continues <- function() {",
    "  s <- .Random.seed; a <- z('rmvn0', diag(5)); u <- runif(1)",
    "  assign('.Random.seed', s, envir = globalenv()); identical(drop(a), rnorm(5)) && identical(u, runif(1))",
    "}",
    "results <- list()",
    sprintf("threadcpu <- %s", paste(deparse(threadcpu), collapse = "\n")),
    sprintf("ticks <- function() %s", deparse(ticks())),
    "stamp <- function() paste(format(as.numeric(Sys.time()), digits = 15), threadcpu(Sys.getpid()))",
    sprintf("runs <- %s", paste(deparse(runs), collapse = "")),
    sprintf("dir <- %s", deparse(dir)),
    # whole files only: the parent reads a file as soon as it appears
    "put <- function(text, name) { f <- file.path(dir, name); writeLines(text, paste0(f, '.part')); file.rename(paste0(f, '.part'), f) }",
    "for (r in names(runs)) {",
    "  set.seed(2); before <- .Random.seed",
    "  put(as.character(Sys.getpid()), paste0('start-', r))",
    "  got <- tryCatch({ eval(parse(text = runs[[r]])); 'finished' },",
    "                  interrupt = function(e) 'interrupted', error = function(e) conditionMessage(e))",
    "  ended <- stamp()",
    "  setTimeLimit()",
    "  after <- .Random.seed",
    "  results[[r]] <- list(got = got, seedmoved = !identical(before, after), seed = after, continues = continues())",
    "  put(ended, paste0('end-', r))",
    "}",
    unlist(extra, use.names = FALSE),
    "results$replay <- identical(short(), reference)",
    "saveRDS(results, file.path(dir, 'results.part')); file.rename(file.path(dir, 'results.part'), file.path(dir, 'results.rds'))",
    "quit(save = 'no')"), mark("script.R"))
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2("timeout", c("900", file.path(R.home("bin"), "R"), "--interactive", "--no-save", "--no-restore", "--quiet"),
          stdin = mark("script.R"), stdout = FALSE, stderr = FALSE, env = env, wait = FALSE)
  waitfor <- function(f, seconds) {
    limit <- Sys.time() + seconds
    while (!file.exists(f) && Sys.time() < limit) Sys.sleep(0.02)
    file.exists(f)
  }
  # waits until the child has done `after` seconds of its own work (by the
  # clock where its CPU time is not known), at most a minute
  waitwork <- function(pid) {
    c0 <- threadcpu(pid)
    if (is.na(c0)) return(Sys.sleep(after))
    limit <- Sys.time() + 60
    repeat {
      Sys.sleep(0.02)
      c1 <- threadcpu(pid)
      if (is.na(c1) || c1 - c0 >= after || Sys.time() > limit) return(invisible())
    }
  }
  lags <- c(); clock <- c()
  for (r in c(names(runs), names(extra))) {
    if (!waitfor(mark(paste0("start-", r)), 300)) return(list(error = paste(r, "never started")))
    pid <- as.integer(readLines(mark(paste0("start-", r))))
    if (r %in% unsent) {
      if (!waitfor(mark(paste0("end-", r)), 60)) return(list(error = paste(r, "never ended")))
      next
    }
    waitwork(pid)  # well into the run
    sent <- Sys.time(); sentcpu <- threadcpu(pid)
    tools::pskill(pid, tools::SIGINT)
    if (!waitfor(mark(paste0("end-", r)), 20)) {
      tools::pskill(pid, tools::SIGKILL)
      return(list(error = paste(r, "still running 20 s after the interrupt")))
    }
    end <- as.numeric(strsplit(readLines(mark(paste0("end-", r))), " ", fixed = TRUE)[[1]])
    clock[r] <- end[1] - as.numeric(sent)
    lags[r] <- if (is.na(sentcpu) || is.na(end[2])) clock[r] else end[2] - sentcpu
  }
  if (!waitfor(mark("results.rds"), 120)) return(list(error = "no results"))
  res <- readRDS(mark("results.rds"))
  unlink(dir, recursive = TRUE)
  res$lags <- lags; res$clock <- clock
  res
}

# interruptruns, and again for the runs that took `lag` seconds or more of
# work to stop, at most `tries` times in all, keeping each run's quickest
# stop. A machine busy with other work can slow a step of one run past the
# bound, by its memory traffic if not by its CPU time (CI compiles beside
# these tests); a call that does not look for the interrupt inside a long
# step is as slow to stop every time.
interruptwithin <- function(runs, lag, ..., tries = 3) {
  res <- interruptruns(runs, ...)
  for (attempt in seq_len(tries - 1)) {
    if (!is.null(res$error)) break
    slow <- names(runs)[res$lags[names(runs)] >= lag]
    if (!length(slow)) break
    again <- interruptruns(runs[slow], ...)
    if (!is.null(again$error)) return(again)
    for (r in slow[again$lags[slow] < res$lags[slow]]) {
      res[[r]] <- again[[r]]; res$lags[r] <- again$lags[r]; res$clock[r] <- again$clock[r]
    }
    res$replay <- res$replay && again$replay
  }
  res
}

skip_interrupt <- function() {
  skip_on_os("windows")
  skip_if_not(nzchar(Sys.which("timeout")), "no timeout command")
}

# nodraws: runs that may draw nothing before they are interrupted (a search
# for a mode before the chain, which on a slow build can take the whole
# second)
expect_interrupted <- function(res, names, lag, nodraws = character()) {
  if (!is.null(res$error)) return(fail(res$error))
  for (r in names) {
    expect_equal(res[[r]]$got, "interrupted", info = r)
    expect_lt(res$lags[[r]], lag, label = sprintf("%s: seconds of work from the interrupt to the end (%.2f s by the clock)",
                                                 r, res$clock[[r]]))
    # the draws made before the interrupt were written back to .Random.seed,
    # and the package and R draw on from there
    if (!r %in% nodraws) expect_true(res[[r]]$seedmoved, info = r)
    expect_true(res[[r]]$continues, info = r)
  }
  expect_true(res$replay)
}

# The state after k uniforms from set.seed(seed) of the Mersenne twister:
# the words are remade every 624 draws and the second element says how many
# of them are used, so the position is found a block at a time.
streamposition <- function(seed, state, most) {
  set.seed(seed)
  for (b in seq_len(ceiling(most / 624))) {
    runif(624)
    if (identical(.Random.seed[-(1:2)], state[-(1:2)])) {
      k <- 624 * (b - 1) + state[2]
      set.seed(seed); runif(k)
      return(if (identical(.Random.seed, state)) k else NA)
    }
  }
  NA
}

test_that("an interrupt stops a long run of each sampler at once, and the stream goes on from where it stopped", {
  skip_interrupt()
  # each would run for minutes uninterrupted
  runs <- c(
    gaussreg = "z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 100000000L, 100L)",
    binprobit = "{ options(zuk.threads = 2); on.exit(options(zuk.threads = NULL)); z('binprobit_', yb, Xb, b0, B0, 0, 10000000L, 100L) }",
    dpmreg = "z('dpmreg_', y, X, b0, solve(B0), 0.5, 0.4, 1, 1, 5, 10000000L, 100L)",
    changepoint = "z('gaussregchange_', y, X, 2L, b0, B0, 0.5, 0.5, matrix(c(8, 0, 2, 1), 2), 0, 10000000L, 100L)",
    additive = "z('bayesnonparest0', y, matrix(1, n, 1), W, 6L, c(0, 0, 0), c(1, 1), c(1, 1), c(1, 1), 0.5, 0.5, 'gaussian', 0, 10000000L, 100L)",
    # one particle, and one sweep, each long in its observation loop
    likdpm = "z('likdpm', e30, rep(0, 30000), 1, 1e9, 5, 1L)",
    sregdpgen = "z('sregdpgen', e30, rep(0, 30000), 1, exp(e30), 5, 1e9)")
  res <- interruptwithin(runs, 5, setup = c(
    "nb <- 4000; Xb <- cbind(1, rnorm(nb)); yb <- as.numeric(drop(Xb %*% c(0.2, 0.5)) + rnorm(nb) > 0)",
    "e30 <- rnorm(30000)"))
  expect_interrupted(res, names(runs), 5)
  # likdpm's particle draws n uniforms for its shuffle and then one for each
  # observation after the first: stopped a second into its only particle, it
  # leaves the stream past the shuffle and short of the particle's end
  k <- streamposition(2, res$likdpm$seed, 2 * 30000)
  expect_true(!is.na(k) && k > 30000 && k < 2 * 30000 - 1, label = paste("uniforms drawn:", k))
})

# Where one step of a call (a pass over the data, a time step of a particle
# filter) is long, the call looks for an interrupt inside it too, so that it
# ends within a fraction of a second at any size.
test_that("at large sizes an interrupt still ends a call within a fraction of a second", {
  skip_interrupt()
  runs <- c(
    poisson = "z('poissreg_', yp, Xp, rep(0, np), c(0, 0), diag(10, 2), 10, 0, 100L, 1000L)",
    # a start 600 units above the mode: hundreds of passes
    poissmode = "z('betanewtpoiss', yp, Xp, rep(600, np), c(0, 0), diag(0.01, 2))",
    # a time step of three million particles: seconds, so that a step that
    # does not look for the interrupt is slow to stop on every try
    likregsv = "z('likregsv', 0, c(0, 1, -1), ysv, Xsv, 3000000L)",
    regsingleind = "z('regsingleind_', ys, matrix(1, ns, 1), x1s, Xs, 10L)")
  res <- interruptwithin(runs, 1, setup = c(
    "np <- 2e6; Xp <- cbind(1, rnorm(np)); yp <- rpois(np, exp(1 + 0.3 * Xp[, 2]))",
    "ysv <- rnorm(50); Xsv <- matrix(1, 50, 1)",
    "ns <- 1e6; Xs <- matrix(rnorm(ns)); x1s <- rnorm(ns); ys <- sin(x1s + 0.5 * Xs[, 1]) + rnorm(ns, sd = 0.1)"))
  # each took 2 s or more to stop before it looked inside its long steps
  expect_interrupted(res, names(runs), 1, nodraws = c("poisson", "poissmode", "regsingleind"))
})

test_that("a time limit reached inside a call ends it as R's error, and an interrupt runs the user's handler once", {
  skip_interrupt()
  runs <- c(
    timelimit = "{ setTimeLimit(elapsed = 1, transient = TRUE); z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 100000000L, 100L) }")
  # at top level, with no handler of the condition on the stack: R runs
  # options(interrupt = ) and then returns to the prompt, which reads on
  extra <- list(handler = c(
    "k <- 0; options(interrupt = function() k <<- k + 1)",
    "put(as.character(Sys.getpid()), 'start-handler')",
    "z('gaussreg_', y, X, b0, B0, 1, 0.5, 0, 100000000L, 100L)",
    "put(stamp(), 'end-handler')",
    "options(interrupt = NULL); results$handlerruns <- k"))
  res <- interruptruns(runs, unsent = "timelimit", extra = extra)
  if (!is.null(res$error)) return(fail(res$error))
  expect_equal(res$timelimit$got, "reached elapsed time limit")
  expect_true(res$timelimit$seedmoved)
  expect_true(res$timelimit$continues)
  expect_equal(res$handlerruns, 1)
  expect_lt(res$lags[["handler"]], 5)
  expect_true(res$replay)
})
