# The scripts that build and test the package from a work tree.

test_that("the test build keeps the developer's Makevars and drops only -g", {
  script <- normalizePath(test_path("..", "..", "tools", "buildflags.sh"), mustWork = FALSE)
  skip_if_not(file.exists(script), "tools/ is not beside the tests")
  skip_if(Sys.which("make") == "", "no make")
  flags <- function(home) {
    out <- tempfile()
    on.exit(unlink(out))
    # as test.sh calls it: only where the caller has not chosen a Makevars
    status <- system2("env", c("-u", "R_MAKEVARS_USER", paste0("HOME=", shQuote(home)), "bash",
                               shQuote(script), shQuote(out)))
    expect_identical(status, 0L)
    system2("make", c("-s", "-f", shQuote(file.path(R.home("etc"), "Makeconf")), "-f", shQuote(out),
                      "--eval", shQuote("zukshow: ; @echo $(CXX17FLAGS) $(ZUKPROBE)"), "zukshow"),
            stdout = TRUE)
  }
  home <- tempfile()
  dir.create(file.path(home, ".R"), recursive = TRUE)
  on.exit(unlink(home, recursive = TRUE))
  config <- strsplit(system2("env", c("-u", "R_MAKEVARS_USER", paste0("HOME=", shQuote(home)),
                                     shQuote(file.path(R.home("bin"), "R")),
                                     "CMD", "config", "CXX17FLAGS"), stdout = TRUE), " +")[[1]]
  expect_identical(strsplit(flags(home), " +")[[1]], setdiff(config, "-g"))
  writeLines(c("CXX17FLAGS = -g -O1 -DZUK_MINE", "ZUKPROBE = kept"), file.path(home, ".R", "Makevars"))
  expect_identical(flags(home), "-O1 -DZUK_MINE kept")
})
