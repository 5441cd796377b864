// Matrix and data toolkit: short column-oriented matrix functions, R-object
// converters, distribution functions through R's mathematics library and
// conversions between R lists and arrays of matrices.
#ifndef ZUK_TOOLKIT_H
#define ZUK_TOOLKIT_H

#include "zuk/common.h"

// ---- half-vectorisation ----------------------------------------------------
arma::vec vech_(arma::mat A);
arma::mat xpnd_(arma::vec v);
arma::mat xpndlow_(arma::vec v);

#endif
