test_that("the routine table lists exactly the built routines, by registration only", {
  calls <- getDLLRegisteredRoutines("zuk")$.Call
  tab <- read.delim(system.file("routines.tsv", package = "zuk"), colClasses = "character")
  live <- tab[tab$live == "yes", ]
  expect_identical(names(calls), paste0("_zuk_", live$routine))
  nparams <- vapply(live$parameters, function(p) if (nzchar(p)) length(strsplit(p, ",")[[1]]) else 0L, 1L,
                    USE.NAMES = FALSE)
  expect_identical(unname(vapply(calls, function(r) r$numParameters, 1L)), nparams)
  dll <- getLoadedDLLs()[["zuk"]]
  expect_false(unclass(dll)$dynamicLookup)
})

test_that("arguments are converted by kind, with the exact errors and classes", {
  m <- matrix(c(1, 2, 2, 3), 2)
  cases <- list(
    list("vech", list(matrix(1:4, 2)), NULL),
    list("vech", list(matrix(c(TRUE, FALSE, TRUE, TRUE), 2)), NULL),
    # the argument is named before the converter's own text; "Not a matrix."
    # comes as not_compatible, its own class having no room for a name
    list("vech", list(1:6), c("Rcpp::not_compatible", "argument A: Not a matrix.")),
    list("vech", list(data.frame(a = 1, b = 2)), c("Rcpp::not_compatible", "argument A: Not a matrix.")),
    list("vech", list(NULL), c("Rcpp::not_compatible", "argument A: Not a matrix.")),
    list("vech", list(matrix(letters[1:4], 2)),
         c("Rcpp::not_compatible", "argument A: Not compatible with requested type: [type=character; target=double].")),
    list("xpnd", list(NULL), c("Rcpp::not_compatible", "argument v: Not compatible with requested type: [type=NULL; target=double].")),
    list("xpnd", list(list(1, 2, 3)), c("Rcpp::not_compatible", "argument v: Not compatible with requested type: [type=list; target=double].")),
    list("xpnd", list(m), NULL),
    list("xpnd", list(numeric()), c("std::out_of_range", "Mat::operator(): index out of bounds"))
  )
  for (cs in cases) {
    cond <- do.call(zcondition, c(cs[[1]], cs[[2]]))
    if (is.null(cs[[3]])) {
      expect_null(cond)
    } else {
      expect_identical(class(cond), c(cs[[3]][1], "C++Error", "error", "condition"))
      expect_identical(conditionMessage(cond), cs[[3]][2])
    }
  }
})

test_that("results come back as matrices of the stated shape", {
  v <- zcall("vech", diag(3))
  expect_identical(dim(v), c(6L, 1L))
  expect_identical(attributes(v), list(dim = c(6L, 1L)))
  e <- zcall("vech1", matrix(5, 1, 1))
  expect_identical(dim(e), c(0L, 1L))
  expect_identical(storage.mode(zcall("xpnd", 1:3)), "double")
})

test_that("scalar, integer and logical arguments follow the conversion rules", {
  cases <- list(
    list("lngamma", list(c(1, 2)), c("Rcpp::not_compatible", "argument x: Expecting a single value: [extent=2].")),
    list("lngamma", list(numeric()), c("Rcpp::not_compatible", "argument x: Expecting a single value: [extent=0].")),
    list("lngamma", list("a"), c("Rcpp::not_compatible", "argument x: Not compatible with requested type: [type=character; target=double].")),
    list("rndblocks", list(c(1L, 2L), 0.5), c("Rcpp::not_compatible", "argument n: Expecting a single value: [extent=2].")),
    list("rndblocks", list("a", 0.5), c("Rcpp::not_compatible", "argument n: Not compatible with requested type: [type=character; target=integer].")),
    list("rndblocks", list(1L, "a"), c("Rcpp::not_compatible", "argument p: Not compatible with requested type: [type=character; target=double].")),
    list("ttregnufixed_", list(1, matrix(1), 1, 1, matrix(1), 1, 1, 5, "yes", 0, 0, 30),
         c("Rcpp::not_compatible", "argument priorstart: Not compatible with requested type: [type=character; target=logical]."))
  )
  for (cs in cases) {
    cond <- do.call(zcondition, c(cs[[1]], cs[[2]]))
    expect_identical(class(cond), c(cs[[3]][1], "C++Error", "error", "condition"), info = cs[[1]])
    expect_identical(conditionMessage(cond), cs[[3]][2], info = cs[[1]])
  }
  expect_identical(zcall("lngamma", TRUE), 0)
  expect_identical(zcall("lngamma", 5L), lgamma(5))
  # a double given for a count is truncated toward zero; p = 0 opens no second block
  expect_identical(zcall("rndblocks", 5.9, 0), list(matrix(as.numeric(1:5))))
})

test_that("NA reaches a logical argument as true", {
  set.seed(3)
  X <- cbind(1, rnorm(30)); y <- drop(X %*% c(1, 2)) + rnorm(30)
  run <- function(start) {
    set.seed(9)
    zcall("ttregnufixed_", y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 5, start, 0, 5, 25)
  }
  expect_identical(run(NA), run(TRUE))
  expect_identical(run(2), run(TRUE))
})

test_that("the first bad argument in parameter order is the one reported", {
  # x, mu and R of dmvn2 are all bad: x is converted first
  cond <- zcondition("dmvn2", NULL, "a", 1:3)
  expect_identical(conditionMessage(cond), "argument x: Not compatible with requested type: [type=NULL; target=double].")
  cond <- zcondition("dmvn2", 1, NULL, 1:3)
  expect_identical(conditionMessage(cond), "argument mu: Not compatible with requested type: [type=NULL; target=double].")
  cond <- zcondition("dmvn2", 1, 1, 1:3)
  expect_identical(conditionMessage(cond), "argument R: Not a matrix.")
})

test_that("a factor is refused in every numeric argument, by name, before it is read as its codes", {
  # each case is a valid call but for the one factor named; read as numbers a
  # factor is its codes 1, 2, ..., which gaussreg_ fitted and poissreg_ counted
  set.seed(4)
  X <- cbind(1, rnorm(6)); yf <- factor(c(0, 1, 1, 0, 1, 1)); fm <- factor(c("a", "b", "a", "b"))
  dim(fm) <- c(2, 2)  # a factor can carry a dim attribute, and then converts as a matrix
  cases <- list(
    list("gaussreg_", list(yf, X, c(0, 0), diag(2), 1, 1, 0, 0L, 25L), "y"),
    list("poissreg_", list(factor(c(3, 0, 2, 5, 1, 2)), X, rep(0, 6), c(0, 0), diag(2), 5, 0, 0L, 25L), "y"),
    list("gaussreg_", list(as.numeric(yf), X, c(0, 0), diag(2), factor(1), 1, 0, 0L, 25L), "s2mean"),
    list("gaussreg_", list(as.numeric(yf), X, c(0, 0), diag(2), 1, 1, 0, 0L, factor(25)), "m"),
    list("vech", list(fm), "A"),
    list("xpnd", list(ordered(c(1, 2, 3))), "v"),
    list("makebasisdatOU", list(diag(2), diag(2), factor(c(2, 2)), c(0, 0)), "K"),
    list("rndblocks", list(factor(5), 0.5), "n"),
    list("lngamma", list(factor(3)), "x"),
    # read-only views too, and still before the other arguments
    list("quantile1", list(factor(c(2, 5, 1)), 3L), "x"),
    list("gausssure1_", list(c(1, 2), 1L, fm, 2L, c(0, 0), diag(2), 4, diag(2), 0, 0L, 25L), "X"))
  for (cs in cases) {
    cond <- do.call(zcondition, c(cs[[1]], cs[[2]]))
    expect_identical(class(cond), c("Rcpp::not_compatible", "C++Error", "error", "condition"), info = cs[[1]])
    if (inherits(cond, "error"))
      expect_identical(conditionMessage(cond), factormsg(cs[[3]]), info = cs[[1]])
  }
  # another class on numbers is no factor: it converts as the numbers
  expect_identical(zcall("xpnd", I(c(1, 2, 3))), zcall("xpnd", c(1, 2, 3)))
})

test_that("a factor is refused in a logical argument, where its codes would all read as TRUE", {
  set.seed(3)
  X <- cbind(1, rnorm(30)); y <- drop(X %*% c(1, 2)) + rnorm(30)
  msg <- paste("argument priorstart: a factor, not TRUE or FALSE; convert it with",
               "as.logical(as.character(priorstart))")
  cases <- list(
    list("tregnufixed_", list(y, X, c(0, 0), diag(2), 1, 1, 5, factor("FALSE"), 0, 5L, 25L)),
    list("ttregnufixed_", list(y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 5,
                               factor(c("FALSE", "TRUE"))[1], 0, 5L, 25L)),
    list("ttregnufixed_", list(y, X, c(5, 5), c(0, 0), diag(2), 1, 1, 5, ordered(0), 0, 5L, 25L)))
  for (cs in cases) {
    cond <- do.call(zcondition, c(cs[[1]], cs[[2]]))
    expect_identical(class(cond), c("Rcpp::not_compatible", "C++Error", "error", "condition"), info = cs[[1]])
    if (inherits(cond, "error")) expect_identical(conditionMessage(cond), msg, info = cs[[1]])
  }
})

test_that("library errors keep their message and R's state survives a failing call", {
  cond <- zcondition("solvea", matrix(1:6, 3), c(1, 2))
  expect_identical(conditionMessage(cond), "solve(): number of rows in given matrices must be the same")
  expect_identical(class(cond)[2:4], c("C++Error", "error", "condition"))
  # a call that draws and then fails leaves the generator advanced by its draws
  # (a t link with nu = 0.001 draws an infinite utility in its first iteration)
  X <- cbind(1, c(-1, 0, 1, 2)); y <- c(0, 1, 1, 1)
  after <- function() {
    set.seed(5)
    expect_error(zcall("bintprobitnufixed_", y, X, c(0, 0), diag(2), 1e-3, 0L, 25L),
                 "the latent utility of observation 1 is infinite at iteration 1", fixed = TRUE)
    runif(1)
  }
  first <- after()
  expect_identical(after(), first)
  set.seed(5)
  expect_false(identical(runif(1), first))
})

test_that("read-only views are converted before the other arguments", {
  # n (second) and X (third, a view) are both bad: the view's error wins
  cond <- zcondition("gausssure1_", c(1, 2), c(1, 2), 1:6, 1, 0, diag(1), 3, diag(1), 0, 0, 25)
  expect_identical(class(cond)[1], "Rcpp::not_compatible")
  expect_identical(conditionMessage(cond), "argument X: Not a matrix.")
  # a view checks the type before the dimensions
  cond <- zcondition("gausssure1_", 1, 1, letters[1:2], 1, 0, diag(1), 3, diag(1), 0, 0, 25)
  expect_identical(conditionMessage(cond), "argument X: Not compatible with requested type: [type=character; target=double].")
  cond <- zcondition("quantile1", "a", c(1, 2))
  expect_identical(conditionMessage(cond), "argument x: Not compatible with requested type: [type=character; target=double].")
})
