// Helpers of the toolkit tests: the message of whatever a call throws, and
// element-wise identity that counts NaN as equal to NaN.
#ifndef ZUK_TESTS_TOOLKIT_CHECK_H
#define ZUK_TESTS_TOOLKIT_CHECK_H

#include <cmath>
#include <string>
#include "zuk/common.h"

template <class F>
std::string thrown(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

inline bool identical(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    double x = a[i], y = b[i];
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

#endif
