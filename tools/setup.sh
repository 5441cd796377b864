#!/usr/bin/env bash
# Installs what building and testing zuk needs, from Debian's prebuilt packages only.
set -euo pipefail
need=()
have_r_pkg() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }
command -v R >/dev/null 2>&1 && [ -d /usr/share/R/include ] || need+=(r-base-dev)
have_r_pkg Rcpp || need+=(r-cran-rcpp)
have_r_pkg RcppArmadillo || need+=(r-cran-rcpparmadillo)
have_r_pkg coda || need+=(r-cran-coda)
have_r_pkg testthat || need+=(r-cran-testthat)
[ -f /usr/src/googletest/CMakeLists.txt ] || [ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || need+=(libgtest-dev)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
