# A short look at the package from R: half-vectorising a covariance matrix and
# rebuilding it through the registered routines.
library(zuk)
S <- matrix(c(4, 2, 1, 2, 3, 0.5, 1, 0.5, 2), 3)
v <- .Call("_zuk_vech", S, PACKAGE = "zuk")
cat("vech of a 3 x 3 covariance matrix:\n"); print(drop(v))
cat("rebuilt with xpnd:\n"); print(.Call("_zuk_xpnd", v, PACKAGE = "zuk"))
