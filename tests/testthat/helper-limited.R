# Hostile calls run in children of a separate R process that cannot take the
# machine's memory (an address-space limit, unless ZUK_FUZZ_MEMORY is 0, as
# under the sanitizers, which cap allocations themselves) and that kills a
# call running past its time limit: a regression to a hang or to a huge
# allocation fails the test instead of stalling the suite.

fuzz_script <- function() normalizePath(test_path("..", "..", "tools", "fuzz.R"), mustWork = FALSE)

# Runs an R script in a new R process under the fuzz harness's limits and
# returns its exit status; the process's output goes to the file log.
run_limited_script <- function(script, env = character(), log = tempfile()) {
  mem <- Sys.getenv("ZUK_FUZZ_MEMORY", "2048")
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  cmd <- sprintf("%s exec %s --vanilla %s", if (mem != "0") sprintf("ulimit -v %d &&", as.integer(as.numeric(mem) * 1024)) else "",
                 rscript, shQuote(script))
  libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  # the harness's children run tools/fuzz.R itself, whatever script started them
  env <- c(paste0("ZUK_FUZZ_SCRIPT=", fuzz_script()), env)
  suppressWarnings(system2("bash", c("-c", shQuote(cmd)), env = c(libs, env),
                           stdout = log, stderr = log))
}

# Calls each routine of cases (a list of list(routine, args)) in its own
# child with a time limit; returns the status of each call ("ok", "error",
# "crash" or "overrun") and the error message.
run_limited <- function(cases, timeout = 20) {
  input <- tempfile(fileext = ".rds"); output <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R"); log <- tempfile()
  on.exit(unlink(c(input, output, script, log)))
  saveRDS(cases, input)
  writeLines(c(
    "Sys.setenv(ZUK_FUZZ_LIB = '1')",
    sprintf("source(%s)", deparse(fuzz_script())),
    "suppressPackageStartupMessages(library(zuk))",
    sprintf("cases <- readRDS(%s)", deparse(input)),
    "make <- function(j) {",
    "  sym <- paste0('_zuk_', cases[[j]][[1]])",
    "  list(fun = function(...) .Call(sym, ..., PACKAGE = 'zuk'), args = cases[[j]][[2]], seed = j)",
    "}",
    sprintf("saveRDS(fz_execute(length(cases), make, jobs = 2, timeout = %g), %s)", timeout, deparse(output))),
    script)
  status <- run_limited_script(script, log = log)
  if (!file.exists(output)) stop("the limited R process failed:\n", paste(readLines(log), collapse = "\n"))
  readRDS(output)
}
