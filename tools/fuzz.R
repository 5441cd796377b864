# Calls every registered routine of the installed package with seeded
# combinations of hostile arguments, in child R processes, each call with a
# time limit. A call whose child dies (a crash, or a sanitizer report) or
# that outlives its limit (a hang, or a runaway allocation) is a failure; an
# R error is the right answer to bad input.
#
#   R_LIBS=.lib Rscript tools/fuzz.R [PATTERN]
#
# fuzzes the routines whose names match PATTERN (all by default), prints one
# line per routine and the reproducing call of every failure, and exits
# non-zero when any call failed. The routines come from the package's own
# registration table, their parameter kinds from the installed routine table,
# so a routine added later is fuzzed without touching this file.
#
# Environment:
#   ZUK_FUZZ_CALLS    calls per routine (default 100)
#   ZUK_FUZZ_SEED     base seed (default 20261214)
#   ZUK_FUZZ_JOBS     children running at once (default: the number of cores)
#   ZUK_FUZZ_TIMEOUT  seconds a call may take (default 10)
#   ZUK_FUZZ_MEMORY   address-space limit in MB of this process and its
#                     children (default 2048; 0 for none, which a sanitizer
#                     run needs: it caps allocations through its own options)
#   ZUK_FUZZ_OUT      an .rds file to receive the table of failures
#
# Sourced with ZUK_FUZZ_LIB=1 it only defines the functions below (set
# ZUK_FUZZ_SCRIPT to this file's path for fz_execute's children); run with
# --worker it is such a child.

# ---- hostile values ----------------------------------------------------------

# Counts that set the amount of work (iterations, particles, stages): a huge
# valid count is a long run by request, not a fault, so these get only small
# or invalid values.
fz_workcounts <- c("n0", "m", "M", "nstages")

fz_foreign <- function() {
  list(NULL, "a", c("a", "b"), NA_character_, list(1, 2), list(),
       data.frame(a = 1:2, b = c(0.5, 1)), data.frame(), TRUE, NA, 1i,
       as.raw(1:3), factor(c("a", "b")), globalenv(), quote(x), function() 1,
       array(1:8, c(2, 2, 2)), matrix(letters[1:4], 2), matrix(list(1, 2, 3, 4), 2),
       c(a = 1, b = 2), 1:3 + 0.5, integer())
}

fz_rmat <- function(r, c) matrix(round(rnorm(r * c), 3), r, c)

fz_pd <- function(p) {
  if (p == 0) return(matrix(numeric(), 0, 0))
  A <- fz_rmat(p + 2, p)
  crossprod(A) + diag(p)
}

fz_spoil <- function(x) {
  if (!length(x)) return(x)
  x[sample.int(length(x), 1)] <- sample(list(NA, NaN, Inf, -Inf, 1e308, -1e308, 5e-324), 1)[[1]]
  x
}

# Parameter names that the routine table shares across routines, and the
# shapes they usually take: n observations (n d rows with d equations), p
# coefficients.
fz_datavec <- c("y", "ystar", "offset", "xb", "lam", "sqrtlam", "h", "x1", "s2")
fz_datamat <- c("X", "W", "V0", "Y", "Wi", "Mix")
fz_squaremat <- c("B0", "B0inv", "R", "P", "V", "Vinv", "Dinv", "Omega0", "Ominv", "D0",
                  "Atil0", "Theta0inv", "A", "C", "P0")

# Plausible values: right kind, small sizes that often (not always) agree
# with each other, so that calls get past the shape checks into the work.
fz_plausible <- function(kind, name, sz) {
  n <- sz$n; p <- sz$p; d <- sz$d
  nr <- if (sz$stacked) n * d else n
  hint <- runif(1) < 0.75
  len <- if (hint && name %in% fz_datavec) nr else if (hint) p
         else sample(c(n, p, n * d, d, p * (p + 1) / 2, 1), 1)
  switch(kind,
    "mat" = if (hint && name %in% fz_datamat) fz_rmat(nr, p)
            else if (hint && name %in% fz_squaremat) fz_pd(if (name == "Omega0" || name == "Ominv") d else p)
            else sample(list(fz_rmat(n, p), fz_pd(p), diag(p), fz_rmat(n * d, p), fz_pd(d),
                             fz_rmat(n, d), fz_rmat(n, 2), diag(1, max(p, 1))), 1)[[1]],
    "vec" = sample(list(rnorm(len), abs(rnorm(len)) + 0.1, rbinom(len, 1, 0.5),
                        rpois(len, 2), rep(0, len), seq_len(len)), 1)[[1]],
    "ivec" = sample(list(rep(1L, n), rep(2L, max(1, n %/% 2)), c(n - 1L, 1L), n,
                         as.integer(c(2, rep(1, max(0, n - 2)))), rep(5L, max(p, 1))), 1)[[1]],
    "int" = if (name %in% fz_workcounts) sample(c(0L, 1L, 2L, 5L, 25L, 40L), 1, prob = c(0.1, 0.1, 0.1, 0.2, 0.25, 0.25))
            else if (hint && name == "n") n else if (hint && name %in% c("k", "q")) p
            else if (hint && name == "d") d
            else sample(c(n, p, d, n * d, 0L, 1L, 2L, 3L, 4L), 1),
    "double" = sample(c(1, 0.5, 2, 3, 5, 30, 0.1, 10, 4.5), 1),
    "bool" = sample(c(TRUE, FALSE), 1),
    "string" = sample(c("gaussian", "student", "t"), 1),
    NULL)
}

fz_hostile <- function(kind, name, sz) {
  n <- sz$n; p <- sz$p
  big <- .Machine$integer.max
  counts <- list(-1L, -5, NA_integer_, NA_real_, NaN, Inf, -Inf, -big, 1e10, -1e10,
                 2.7, -0.5, 2^31, TRUE)
  if (!name %in% fz_workcounts) counts <- c(counts, list(big, 1e9, big - 1L))
  pool <- switch(kind,
    "mat" = list(matrix(1, max(p, 2), max(p, 2)), diag(c(1, -1, 2)), matrix(c(1, 2, 2, 1), 2),
                 fz_rmat(2, 3), fz_rmat(3, 2), matrix(numeric(), 0, 0), matrix(numeric(), 0, 3),
                 matrix(numeric(), 3, 0), matrix(0), matrix(-1), fz_spoil(fz_pd(max(p, 1))),
                 fz_spoil(fz_rmat(max(n, 1), max(p, 1))), matrix(NA_real_, 2, 2),
                 matrix(1e308, 2, 2), matrix(5e-324, 2, 2), matrix(c(1, 0, 5, 1), 2),
                 matrix(1:4, 2), matrix(c(TRUE, FALSE, FALSE, TRUE), 2), fz_rmat(40, 7),
                 diag(1e-300, 2), -diag(3)),
    "vec" = list(numeric(), NA_real_, NaN, Inf, -Inf, rep(NA_real_, max(n, 1)),
                 fz_spoil(rnorm(max(n, 1))), -abs(rnorm(max(n, 2))), rep(1e300, max(n, 1)),
                 rep(-1e300, max(n, 1)), rnorm(n + 1), rnorm(max(n - 1, 0)), NA_integer_,
                 c(0.5, 2, -3), rnorm(500), rep(5e-324, max(n, 1)), c(NA, TRUE)),
    "ivec" = list(integer(), -1L, NA_integer_, big, c(big, big), 0L, c(0L, 0L), 1e10,
                  c(-3L, 5L), rep(big, 3), c(NA, 1L), c(1L, -1L, 2L), 1e9, 2.5),
    "int" = counts,
    "double" = list(NA_real_, NaN, Inf, -Inf, 0, -0, -1, -1e300, 1e300, 1e-300, 5e-324,
                    .Machine$double.xmax, 2, 1, 2.0000001, 1e10, -2, 1e-10),
    "bool" = list(NA, 2, -1, NaN, NA_integer_, "yes", logical()),
    "string" = list(NA_character_, "", c("a", "b"), 1, character(), "GAUSSIAN", strrep("x", 1000)),
    list())
  pool <- c(pool, pool, fz_foreign())
  sample(pool, 1)[[1]]
}

# The arguments of call i of a routine, a function of the seed alone.
fz_args <- function(kinds, names, seed) {
  set.seed(seed)
  sz <- list(n = sample(c(0L, 1L, 2L, 3L, 4L, 6L, 12L), 1), p = sample(0:3, 1, prob = c(0.1, 0.3, 0.3, 0.3)), d = sample(1:3, 1),
             stacked = "d" %in% names && runif(1) < 0.7)
  np <- length(kinds)
  h <- if (np) sample(c(0, 0, 1, 1, 2, 3, np), 1) else 0
  bad <- sample(seq_len(np), min(h, np))
  lapply(seq_len(np), function(j) {
    if (j %in% bad || is.na(kinds[j])) fz_hostile(kinds[j], names[j], sz)
    else fz_plausible(kinds[j], names[j], sz)
  })
}

# ---- the routines ------------------------------------------------------------

# Each registered .Call routine with its parameter names and kinds, when the
# routine table knows them; a routine it does not know gets untyped hostile
# arguments of the registered count.
fz_routines <- function(pattern = "") {
  calls <- getDLLRegisteredRoutines("zuk")$.Call
  tabfile <- system.file("routines.tsv", package = "zuk")
  tab <- if (nzchar(tabfile)) read.delim(tabfile, colClasses = "character") else NULL
  out <- lapply(names(calls), function(sym) {
    name <- sub("^_zuk_", "", sym)
    np <- calls[[sym]]$numParameters
    kinds <- rep(NA_character_, np); pn <- rep("", np)
    row <- if (!is.null(tab)) tab[tab$routine == name, ] else NULL
    if (!is.null(row) && nrow(row) == 1 && nzchar(row$parameters)) {
      parts <- trimws(strsplit(row$parameters, ",")[[1]])
      if (length(parts) == np) {
        pn <- sub(" .*$", "", parts)
        kinds <- sub(" \\(view\\)$", "", sub("^[^ ]+ ", "", parts))
      }
    }
    list(name = name, symbol = sym, kinds = kinds, params = pn)
  })
  keep <- vapply(out, function(r) grepl(pattern, r$name), TRUE)
  out[keep]
}

fz_seed <- function(base, name, i) {
  h <- sum(utf8ToInt(name) * seq_along(utf8ToInt(name)))
  as.integer((base + 7919 * h + 104729 * i) %% .Machine$integer.max)
}

# ---- running the calls -------------------------------------------------------

# Runs task j = 1..ntask in child R processes, at most `jobs` at once, and
# returns per task "ok", "error", "crash" or "overrun" and, for errors, the
# message. make(j) returns list(fun, args, seed).
#
# On some virtual machines a fork, and every page a forked child then
# writes, costs far more than most calls, so each child is a new R process
# (fz_worker) that runs a run of tasks, writing a line to its log before and
# after each. A child that dies leaves its current task without an end line:
# that task crashed, and the rest of the run goes to a new child. A task
# still running after `timeout` seconds is killed as an overrun in the same
# way. A task that crashed after other tasks in the same child runs again
# alone, so that the failure is its own and its reproducer shows it; one
# that then passes is still a crash, reported with the tasks before it.
fz_execute <- function(ntask, make, jobs = 4, timeout = 10, runlength = NULL) {
  status <- character(ntask); message <- character(ntask)
  if (is.null(runlength)) runlength <- max(1L, min(400L, ceiling(ntask / (3 * jobs))))
  queue <- unname(split(seq_len(ntask), ceiling(seq_len(ntask) / runlength)))
  alone <- list()  # tasks to run again by themselves, with the run before them
  dir <- tempfile("fuzzrun"); dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- fz_self()
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  running <- list()
  nrun <- 0L

  start <- function(tasks, before = NULL) {
    nrun <<- nrun + 1L
    base <- file.path(dir, nrun)
    saveRDS(list(ids = tasks, tasks = lapply(tasks, make)), paste0(base, ".rds"))
    file.create(paste0(base, ".log"))
    system2(rscript, c("--vanilla", shQuote(script), "--worker", shQuote(paste0(base, ".rds")),
                       shQuote(paste0(base, ".log"))),
            env = c(libs, "ZUK_FUZZ_LIB="), stdout = FALSE, stderr = FALSE, wait = FALSE)
    running[[length(running) + 1L]] <<- list(tasks = tasks, log = paste0(base, ".log"),
                                             before = before, pid = NA_integer_,
                                             current = NA_integer_, since = Sys.time())
  }

  # what the child's log says: its process, the tasks it ended, the one it
  # is in, and whether it got to the end of its run
  readlog <- function(w) {
    lines <- suppressWarnings(readLines(w$log))
    pid <- as.integer(sub("^P ", "", grep("^P \\d+$", lines, value = TRUE)[1]))
    # an end line is whole only with its closing tab (a child can die mid-line)
    ended <- grep("^R\t\\d+\t[a-z]+\t.*\t$", lines, value = TRUE)
    parts <- strsplit(ended, "\t")
    done <- vapply(parts, function(p) as.integer(p[2]), 1L)
    begun <- as.integer(sub("^S (\\d+)$", "\\1", grep("^S \\d+$", lines, value = TRUE)))
    list(pid = pid, done = done, parts = parts, end = "E" %in% lines,
         current = if (length(begun) && !tail(begun, 1) %in% done) tail(begun, 1) else NA_integer_)
  }

  alive <- function(pid) {
    st <- suppressWarnings(tryCatch(readLines(sprintf("/proc/%d/stat", pid)), error = function(e) ""))
    if (!length(st) || !nzchar(st[1])) return(FALSE)
    !grepl("^\\d+ \\(.*\\) [ZX] ", st[1])
  }

  # records what the child ended and decides what happened to the task it
  # was in; the tasks after that one go back to the queue
  finish <- function(w, lg, fate) {
    for (p in lg$parts) {
      j <- as.integer(p[2]); status[j] <<- p[3]; message[j] <<- if (length(p) >= 4) p[4] else ""
    }
    if (!is.null(w$before) && w$tasks %in% lg$done) {
      # it crashed after others, yet not alone: still a crash
      status[w$tasks] <<- "crash"
      message[w$tasks] <<- sprintf("crashed only after tasks %s in the same child",
                                   paste(w$before, collapse = ", "))
    }
    j <- lg$current
    rest <- setdiff(w$tasks, lg$done)
    if (!is.na(j)) {
      k <- match(j, w$tasks)
      if (fate == "crash" && k > 1L && is.null(w$before)) {
        alone[[length(alone) + 1L]] <<- list(task = j, before = w$tasks[seq_len(k - 1L)])
      } else {
        status[j] <<- fate
      }
      rest <- setdiff(rest, j)
    }
    # died between tasks (or before its first): the rest runs elsewhere
    if (length(rest)) queue[[length(queue) + 1L]] <<- rest
  }

  while (length(queue) || length(alone) || length(running)) {
    while (length(running) < jobs && (length(queue) || length(alone))) {
      if (length(alone)) {
        a <- alone[[1]]; alone[[1]] <- NULL
        start(a$task, a$before)
      } else {
        start(queue[[1]]); queue[[1]] <- NULL
      }
    }
    Sys.sleep(0.02)
    now <- Sys.time()
    keep <- rep(TRUE, length(running))
    for (i in seq_along(running)) {
      w <- running[[i]]
      lg <- readlog(w)
      if (is.na(lg$pid)) {
        # not started yet: a child that never writes its first line is stuck
        if (as.numeric(difftime(now, w$since, units = "secs")) > 60 + timeout) {
          finish(w, lg, "crash"); keep[i] <- FALSE
        }
        next
      }
      running[[i]]$pid <- lg$pid
      if (lg$end || !alive(lg$pid)) {
        # a last look: it may have ended its task just before it went
        finish(w, readlog(w), "crash"); keep[i] <- FALSE
      } else if (!identical(lg$current, w$current)) {
        running[[i]]$current <- lg$current; running[[i]]$since <- now
      } else if (!is.na(lg$current) &&
                 as.numeric(difftime(now, w$since, units = "secs")) > timeout) {
        tools::pskill(lg$pid, tools::SIGKILL)
        while (alive(lg$pid)) Sys.sleep(0.01)
        finish(w, readlog(w), "overrun"); keep[i] <- FALSE
      }
    }
    running <- running[keep]
  }
  data.frame(status = status, message = message, stringsAsFactors = FALSE)
}

# The child's side: runs the tasks saved in file, in order, logging each.
fz_worker <- function(file, log) {
  con <- file(log, "a")
  cat("P ", Sys.getpid(), "\n", sep = "", file = con); flush(con)
  suppressPackageStartupMessages(library(zuk))
  run <- readRDS(file)
  for (i in seq_along(run$ids)) {
    tk <- run$tasks[[i]]
    cat("S ", run$ids[i], "\n", sep = "", file = con); flush(con)
    set.seed(tk$seed)
    r <- tryCatch({ do.call(tk$fun, tk$args, quote = TRUE); c("ok", "") },
                  error = function(e) c("error", substr(conditionMessage(e), 1, 200)))
    cat("R", run$ids[i], r[1], gsub("[\r\n\t]", " ", r[2]), "\n", sep = "\t", file = con)
    flush(con)
  }
  cat("E\n", file = con)
  close(con)
}

# This script's own path, for the children.
fz_self <- function() {
  f <- Sys.getenv("ZUK_FUZZ_SCRIPT")
  if (nzchar(f)) return(f)
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  if (!is.na(f) && basename(f) == "fuzz.R" && file.exists(f)) return(normalizePath(f))
  stop("set ZUK_FUZZ_SCRIPT to the path of tools/fuzz.R")
}

# An argument as R code that evaluates to it: deparse() writes a symbol or a
# call bare (R would then evaluate it) and an environment as <environment>
# (which does not parse).
fz_deparse <- function(x) {
  if (is.environment(x)) {
    known <- list("globalenv()" = globalenv(), "baseenv()" = baseenv(), "emptyenv()" = emptyenv())
    hit <- names(known)[vapply(known, identical, TRUE, x)]
    return(if (length(hit)) hit else "new.env()")
  }
  code <- paste(deparse(x, control = c("keepNA", "keepInteger", "niceNames", "showAttributes",
                                       "digits17"), width.cutoff = 500L), collapse = " ")
  if (is.symbol(x) || is.language(x)) sprintf("quote(%s)", code) else code
}

fz_reproducer <- function(r, args, seed) {
  sprintf("set.seed(%d); .Call(\"%s\"%s, PACKAGE = \"zuk\")", seed, r$symbol,
          paste0(vapply(args, function(a) paste0(", ", fz_deparse(a)), ""), collapse = ""))
}

# Fuzzes the routines; returns one row per routine with its counts, and the
# reproducing calls of the failures as attribute "failures".
fz_fuzz <- function(routines, calls = 100, seed = 20261214, jobs = 4, timeout = 10) {
  tasks <- expand.grid(i = seq_len(calls), r = seq_along(routines))
  make <- function(j) {
    r <- routines[[tasks$r[j]]]; i <- tasks$i[j]
    s <- fz_seed(seed, r$name, i)
    list(fun = function(...) .Call(r$symbol, ..., PACKAGE = "zuk"),
         args = fz_args(r$kinds, r$params, s), seed = s)
  }
  out <- fz_execute(nrow(tasks), make, jobs, timeout)
  out$routine <- vapply(routines, `[[`, "", "name")[tasks$r]
  fail <- which(out$status %in% c("crash", "overrun"))
  failures <- data.frame(routine = out$routine[fail], status = out$status[fail],
                         call = vapply(fail, function(j) {
                           r <- routines[[tasks$r[j]]]
                           s <- fz_seed(seed, r$name, tasks$i[j])
                           fz_reproducer(r, fz_args(r$kinds, r$params, s), s)
                         }, ""), stringsAsFactors = FALSE)
  tally <- function(st) as.vector(tapply(out$status == st, factor(out$routine, unique(out$routine)), sum))
  summary <- data.frame(routine = unique(out$routine), ok = tally("ok"), error = tally("error"),
                        crash = tally("crash"), overrun = tally("overrun"),
                        memory = as.vector(tapply(grepl("bad_alloc|requested size is too large",
                                                        out$message),
                                                  factor(out$routine, unique(out$routine)), sum)),
                        stringsAsFactors = FALSE)
  attr(summary, "failures") <- failures
  summary
}

fz_env <- function(name, default) {
  v <- Sys.getenv(name)
  if (nzchar(v)) as.numeric(v) else default
}

fz_main <- function(args) {
  suppressPackageStartupMessages(library(zuk))
  pattern <- if (length(args)) args[1] else ""
  routines <- fz_routines(pattern)
  t0 <- Sys.time()
  res <- fz_fuzz(routines, calls = fz_env("ZUK_FUZZ_CALLS", 100),
                 seed = fz_env("ZUK_FUZZ_SEED", 20261214), jobs = fz_env("ZUK_FUZZ_JOBS", parallel::detectCores()),
                 timeout = fz_env("ZUK_FUZZ_TIMEOUT", 10))
  failures <- attr(res, "failures")
  for (k in seq_len(nrow(res)))
    cat(sprintf("%-22s %4d ok %4d errors %3d crashes %3d overruns %3d out of memory\n",
                res$routine[k], res$ok[k], res$error[k], res$crash[k], res$overrun[k],
                res$memory[k]))
  for (k in seq_len(nrow(failures)))
    cat(sprintf("%s %s: %s\n", toupper(failures$status[k]), failures$routine[k], failures$call[k]))
  cat(sprintf("fuzz: %d routines, %d calls, %d failed, %.0f s\n", nrow(res),
              sum(res$ok + res$error + res$crash + res$overrun), nrow(failures),
              as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  out <- Sys.getenv("ZUK_FUZZ_OUT")
  if (nzchar(out)) saveRDS(res, out)
  nrow(failures) == 0
}

if (identical(commandArgs(trailingOnly = TRUE)[1], "--worker")) {
  args <- commandArgs(trailingOnly = TRUE)
  fz_worker(args[2], args[3])
  quit(status = 0)
}

if (!nzchar(Sys.getenv("ZUK_FUZZ_LIB"))) {
  args <- commandArgs(trailingOnly = TRUE)
  mem <- fz_env("ZUK_FUZZ_MEMORY", 2048)
  if (mem > 0 && !nzchar(Sys.getenv("ZUK_FUZZ_LIMITED"))) {
    # the limit must hold before R starts, so the script runs itself again
    # under it; a huge allocation then fails as an R error instead of
    # taking the machine's memory
    self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
    cmd <- sprintf("ulimit -v %d && exec %s --vanilla %s %s", as.integer(mem * 1024),
                   shQuote(file.path(R.home("bin"), "Rscript")), shQuote(self),
                   paste(shQuote(args), collapse = " "))
    Sys.setenv(ZUK_FUZZ_LIMITED = "1")
    quit(status = system2("bash", c("-c", shQuote(cmd))))
  }
  quit(status = if (fz_main(args)) 0 else 1)
}
