#!/usr/bin/env bash
# Builds the package and runs every test suite: the R tests through the
# registered routines, then the C++ tests of internal functions.
# Ends with one line "N passed, N failed" over all suites; exits non-zero on any failure.
#   ZUK_LIB    library to install into      (default: .lib in the repository)
#   ZUK_BUILD  build folder of the C++ tests (default: build/cpp)
#   ZUK_FILTER only R test files matching this pattern, and C++ tests matching it
#   ZUK_JOBS   parallel compile jobs (default: the number of cores)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lib=${ZUK_LIB:-$root/.lib}
build=${ZUK_BUILD:-$root/build/cpp}
filter=${ZUK_FILTER:-}
jobs=${ZUK_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$lib" "$build"

# Unless the caller chose the flags (the sanitizer run does), the package
# and the C++ tests build without debugging information, on top of the
# developer's own ~/.R/Makevars.
cxxflags=()
if [ -z "${R_MAKEVARS_USER:-}" ]; then
  bash tools/buildflags.sh "$build/Makevars" || exit 1
  export R_MAKEVARS_USER="$build/Makevars"
  cxxflags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi

# the R tests load the installed package first thing, so the install's own
# load test would only repeat them
if ! MAKEFLAGS="-j$jobs" R CMD INSTALL --no-docs --no-multiarch --no-test-load -l "$lib" . >"$build/install.log" 2>&1; then
  tail -n 60 "$build/install.log"
  echo "0 passed, 1 failed"
  exit 1
fi

# The C++ tests link the package build's object files; they compile while
# the R tests run, which leave most cores idle outside the fuzz test. The
# compilers yield the CPU to the R tests, whose interrupt test counts how
# soon a call stops.
(nice -n 19 cmake -S tests/cpp -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cxxflags[@]}" -DZUK_PREBUILT=ON >"$build/cmake.log" 2>&1 &&
   nice -n 19 cmake --build "$build" -j "$jobs" >"$build/make.log" 2>&1) &
cbuild=$!

rpass=0; rfail=0
rout=$(ZUK_FILTER="$filter" R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-testthat.R 2>&1)
rc=$?
echo "$rout"
counts=$(printf '%s\n' "$rout" | sed -n 's/^R tests: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' | tail -n 1)
if [ -n "$counts" ]; then read -r rpass rfail <<<"$counts"; fi
if [ $rc -ne 0 ] && [ "$rfail" -eq 0 ]; then rfail=1; fi

cpass=0; cfail=0
if wait "$cbuild"; then
  args=(--output-on-failure -j "$jobs")
  [ -n "$filter" ] && args+=(-R "$filter")
  cout=$(cd "$build" && R_LIBS="$lib${R_LIBS:+:$R_LIBS}" ctest "${args[@]}" 2>&1)
  echo "$cout" | tail -n 40
  total=$(printf '%s\n' "$cout" | sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' | tail -n 1)
  if [ -n "$total" ]; then
    read -r cfail ctotal <<<"$total"; cpass=$((ctotal - cfail))
  elif ! printf '%s\n' "$cout" | grep -q 'No tests were found'; then
    cfail=1
  fi
else
  tail -n 60 "$build/cmake.log" "$build/make.log" 2>/dev/null
  cfail=1
fi

echo "C++ tests: $cpass passed, $cfail failed"
# the R failures again, after the C++ output, where a short tail still shows them
printf '%s\n' "$rout" | sed -n '/^== R test failures ==$/,/^== end of R test failures ==$/p'
pass=$((rpass + cpass)); fail=$((rfail + cfail))
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
