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
    list("vech", list(1:6), c("Rcpp::not_a_matrix", "Not a matrix.")),
    list("vech", list(data.frame(a = 1, b = 2)), c("Rcpp::not_a_matrix", "Not a matrix.")),
    list("vech", list(NULL), c("Rcpp::not_a_matrix", "Not a matrix.")),
    list("vech", list(matrix(letters[1:4], 2)),
         c("Rcpp::not_compatible", "Not compatible with requested type: [type=character; target=double].")),
    list("xpnd", list(NULL), c("Rcpp::not_compatible", "Not compatible with requested type: [type=NULL; target=double].")),
    list("xpnd", list(list(1, 2, 3)), c("Rcpp::not_compatible", "Not compatible with requested type: [type=list; target=double].")),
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
