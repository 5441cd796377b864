#!/usr/bin/env bash
# Installs what building and testing zuk needs, from Debian's prebuilt packages only.
#   tools/setup.sh         the package, its tests and their tools
#   tools/setup.sh bench   also the packages the benchmarks compare against
set -euo pipefail
need=()
have_r_pkg() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }
command -v R >/dev/null 2>&1 && [ -d /usr/share/R/include ] || need+=(r-base-dev)
have_r_pkg Rcpp || need+=(r-cran-rcpp)
have_r_pkg RcppArmadillo || need+=(r-cran-rcpparmadillo)
have_r_pkg coda || need+=(r-cran-coda)
have_r_pkg testthat || need+=(r-cran-testthat)
compgen -G '/usr/lib/*/cmake/GTest/GTestConfig.cmake' >/dev/null || need+=(libgtest-dev)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
if [ "${1:-}" = bench ]; then
  have_r_pkg MCMCpack || need+=(r-cran-mcmcpack)
  have_r_pkg bayesm || need+=(r-cran-bayesm)
fi
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
