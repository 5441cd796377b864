// Included first by every source: the matrix library through its R bridge, so
// that its errors, streams and random numbers go through R.
#ifndef ZUK_COMMON_H
#define ZUK_COMMON_H

// R builds packages with NDEBUG, and Rcpp relies on it: without it some of
// Rcpp's conversions end a bad argument in an assertion that aborts R instead
// of raising an R error. Defined here, before any Rcpp header, so that no
// choice of compiler flags can take a user's session down that way.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <RcppArmadillo.h>

#endif
