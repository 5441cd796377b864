library(testthat)
library(zuk)

test_check("zuk")
