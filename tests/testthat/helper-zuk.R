# Calls a registered routine by its implementation's name.
zcall <- function(name, ...) .Call(paste0("_zuk_", name), ..., PACKAGE = "zuk")

# The condition a routine call raises, or NULL when it succeeds.
zcondition <- function(name, ...) tryCatch({ zcall(name, ...); NULL }, error = function(e) e)

# Runs R code in a separate R process with this package's library path and
# returns the lines it wrote to standard output (printed lines of the compiled
# code go to the process's stdout, which capture.output cannot see).
run_r <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(script)),
                                  stdout = TRUE, stderr = FALSE, env = env))
  as.character(out)
}
