// Included first by every source: the matrix library through its R bridge, so
// that its errors, streams and random numbers go through R.
#ifndef ZUK_COMMON_H
#define ZUK_COMMON_H

#include <RcppArmadillo.h>

#endif
