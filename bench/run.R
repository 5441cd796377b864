# Runs every benchmark script bench/bench-*.R, each in a fresh R process that
# sees the same library path, and passes their output through.
#   R_LIBS=<library with zuk> Rscript bench/run.R   (from the repository root)
here <- if (file.exists("bench/run.R")) "bench" else "."
files <- sort(list.files(here, "^bench-.*\\.R$", full.names = TRUE))
rscript <- file.path(R.home("bin"), "Rscript")
status <- 0L
for (f in files) {
  cat("==>", basename(f), "\n")
  rc <- system2(rscript, c("--vanilla", shQuote(f)),
                env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  if (rc != 0) { cat("failed:", basename(f), "\n"); status <- 1L }
}
quit(status = status)
