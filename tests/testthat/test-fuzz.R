# Every registered routine under hostile arguments (tools/fuzz.R): each is
# called with seeded combinations from a table of hostile values, every call
# in a child with a time limit, in an R process that cannot take the
# machine's memory. A crash or an overrun fails; an R error is the right
# answer. The routines are read from the package's registration table, so
# a routine added later is covered without a change here.

test_that("the harness tells a crash and an overrun from an R error and a result", {
  skip_if_not(file.exists(fuzz_script()), "tools/fuzz.R is not beside the tests")
  Sys.setenv(ZUK_FUZZ_LIB = "1", ZUK_FUZZ_SCRIPT = fuzz_script())
  on.exit(Sys.unsetenv(c("ZUK_FUZZ_LIB", "ZUK_FUZZ_SCRIPT")))
  env <- new.env()
  sys.source(fuzz_script(), envir = env)
  # one child runs them in turn: after a crash or an overrun the rest go to a
  # new child; a call that crashes only because of an earlier call in the same
  # child (the poison left in its global environment) runs again alone and
  # still counts as a crash, naming the calls it needed before it
  funs <- list(function() 1,
               function() stop("bad input"),
               function() tools::pskill(Sys.getpid(), tools::SIGKILL),
               function() 2,
               function() Sys.sleep(60),
               function() 3,
               function() assign("fuzz_poison", TRUE, envir = globalenv()),
               function() if (exists("fuzz_poison", envir = globalenv()))
                            tools::pskill(Sys.getpid(), tools::SIGKILL) else 4)
  make <- function(j) list(fun = funs[[j]], args = list(), seed = j)
  res <- env$fz_execute(8, make, jobs = 1, timeout = 2, runlength = 8)
  expect_identical(res$status, c("ok", "error", "crash", "ok", "overrun", "ok", "ok", "crash"))
  expect_identical(res$message[c(2, 8)],
                   c("bad input", "crashed only after tasks 6, 7 in the same child"))
  # and as many children at once as asked, each call alone
  res <- env$fz_execute(4, make, jobs = 4, timeout = 2, runlength = 1)
  expect_identical(res$status, c("ok", "error", "crash", "ok"))
  # the reproducer of a failure is a call that R can run as it stands
  r <- list(symbol = "_zuk_lngamma", name = "lngamma")
  call <- env$fz_reproducer(r, list(c(NA, 1.5)), 7L)
  expect_identical(call, 'set.seed(7); .Call("_zuk_lngamma", c(NA, 1.5), PACKAGE = "zuk")')
  expect_error(eval(parse(text = call)), "Expecting a single value")
  # a symbol, a call and an environment reach the routine as themselves
  # (printed bare, R would evaluate the symbol; <environment> does not parse)
  cases <- list(
    list(args = list(quote(x), 1, diag(1)), type = "x: Not compatible with requested type: [type=symbol"),
    list(args = list(quote(f(1)), 1, diag(1)), type = "x: Not compatible with requested type: [type=language"),
    list(args = list(1, 1, globalenv()), type = "R: Not a matrix."),
    list(args = list(1, globalenv(), diag(1)), type = "mu: Not compatible with requested type: [type=environment"),
    list(args = list(new.env(), 1, diag(1)), type = "x: Not compatible with requested type: [type=environment"))
  for (cs in cases) {
    call <- env$fz_reproducer(list(symbol = "_zuk_dmvn2"), cs$args, 3L)
    expect_error(eval(parse(text = call)), paste("argument", cs$type), fixed = TRUE)
  }
  expect_identical(env$fz_reproducer(list(symbol = "_zuk_dmvn2"), list(quote(x), emptyenv()), 3L),
                   'set.seed(3); .Call("_zuk_dmvn2", quote(x), emptyenv(), PACKAGE = "zuk")')
})

test_that("no registered routine crashes or overruns under hostile arguments", {
  skip_if_not(file.exists(fuzz_script()), "tools/fuzz.R is not beside the tests")
  out <- tempfile(fileext = ".rds"); log <- tempfile()
  on.exit(unlink(c(out, log)))
  run_limited_script(fuzz_script(), env = c(paste0("ZUK_FUZZ_OUT=", out), "ZUK_FUZZ_LIMITED=1"),
                     log = log)
  lines <- readLines(log)
  expect_true(file.exists(out), label = paste(c("the fuzz run ended early:", tail(lines, 30)),
                                              collapse = "\n"))
  skip_if_not(file.exists(out))
  res <- readRDS(out)
  # every registered routine was called, each the full number of times
  expect_setequal(res$routine, sub("^_zuk_", "", names(getDLLRegisteredRoutines("zuk")$.Call)))
  calls <- res$ok + res$error + res$crash + res$overrun
  expect_true(all(calls == calls[1]) && calls[1] > 0)
  failures <- attr(res, "failures")
  for (k in seq_len(nrow(failures)))
    fail(sprintf("%s in %s: %s", failures$status[k], failures$routine[k], failures$call[k]))
  cat(grep("^fuzz:", lines, value = TRUE), "\n")
})
