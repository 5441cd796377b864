# Runs the R test suite against the installed package and prints
# "R tests: N passed, N failed", counting test blocks.
library(testthat)
# The progress reporter stops after ten failures by default and skips the
# remaining files without saying so, while the count below still reads as a
# whole run: every test must run and be counted, whatever fails.
options(testthat.progress.max_fails = Inf)
filter <- Sys.getenv("ZUK_FILTER")
files <- sub("^test-?(.*)\\.[rR]$", "\\1", list.files("tests/testthat", "^test.*\\.[rR]$"))
if (nzchar(filter) && !any(grepl(filter, files, perl = TRUE))) {
  cat("R tests: 0 passed, 0 failed\n")
  quit(status = 0)
}
res <- test_dir("tests/testthat", package = "zuk", load_package = "installed",
                reporter = ProgressReporter$new(show_praise = FALSE),
                filter = if (nzchar(filter)) filter else NULL,
                stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
# The reporter names a failure where it happens, hundreds of lines up; CI
# keeps only the end of a long output, so the failures are named again last.
if (any(bad)) {
  cat("\n== R test failures ==\n")
  for (t in unclass(res)) {
    probs <- Filter(function(e) inherits(e, c("expectation_failure", "expectation_error")), t$results)
    if (!length(probs)) next
    cat(sprintf("%s: %s\n", t$file, t$test))
    for (e in probs) {
      msg <- strsplit(conditionMessage(e), "\n", fixed = TRUE)[[1]]
      cat(paste0("  ", head(msg, 12), collapse = "\n"), "\n", sep = "")
    }
  }
  cat("== end of R test failures ==\n")
}
cat(sprintf("R tests: %d passed, %d failed\n", sum(!bad & !df$skipped), sum(bad)))
quit(status = if (any(bad)) 1 else 0)
