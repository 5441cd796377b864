#!/usr/bin/env bash
# Builds the package and the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a copy of the work tree, and runs the whole
# suite (tools/test.sh, the hostile-argument fuzz test included) against that
# build, with the sanitizer runtime preloaded into R. Any report ends the
# process that made it, so it counts as a failed test. Ends with the line
# "N passed, N failed"; exits non-zero on any failure.
#   tools/sanitize.sh [FILTER]
#   ZUK_SANITIZE_DIR  folder of the copy and its build (default /tmp/zuk-sanitize)
#   ZUK_JOBS          parallel compile jobs (default: the number of cores)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZUK_SANITIZE_DIR:-/tmp/zuk-sanitize}
export ZUK_JOBS=${ZUK_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$dir/tree" "$dir/lib" "$dir/build"

# The copy keeps its own object files, so that a second run compiles only
# what changed, and never mixes instrumented objects into the work tree's.
if command -v rsync >/dev/null 2>&1; then
  # by content, and without the work tree's times: a source edited while an
  # earlier copy was compiling must still come out newer than its object
  rsync -rlpD --checksum --delete --exclude '.git' --exclude '.lib' --exclude 'build' \
    --exclude '*.o' --exclude '*.so' --exclude '*.gch' "$root/" "$dir/tree/"
else
  (cd "$root" && tar --exclude .git --exclude .lib --exclude build --exclude '*.o' \
     --exclude '*.so' --exclude '*.gch' -cf - .) | (cd "$dir/tree" && tar -xf -)
fi
# the derived files follow the routine table and the sources of the copy
(cd "$dir/tree" && Rscript tools/generate.R >/dev/null) || exit 1
san="-fsanitize=address,undefined -fno-omit-frame-pointer"
# R's make does not follow header dependencies, and neither make nor CMake's
# cache follows a change of flags: either rebuilds all.
sum=$( (cd "$dir/tree" && find src -name '*.h' -print0 | sort -z | xargs -0 cat; echo "$san") | md5sum)
if [ "$sum" != "$(cat "$dir/headers.md5" 2>/dev/null)" ]; then
  find "$dir/tree/src" \( -name '*.o' -o -name '*.so' -o -name '*.gch' \) -delete
  rm -rf "$dir/build"
  mkdir -p "$dir/build"
  echo "$sum" >"$dir/headers.md5"
fi

cxx=g++
command -v ccache >/dev/null 2>&1 && cxx="ccache g++"
printf 'CXX17 = %s\nCXX17FLAGS = -g -O1 %s\nLDFLAGS = %s\n' "$cxx" "$san" "$san" >"$dir/Makevars"
export R_MAKEVARS_USER="$dir/Makevars"
# read by CMake when it first configures the C++ tests
export CXXFLAGS="-g -O1 $san" LDFLAGS="$san"

# Build first, without the runtime preloaded (the compiler need not run
# under it); tools/test.sh then finds everything built.
cd "$dir/tree"
if ! MAKEFLAGS="-j$ZUK_JOBS" R CMD INSTALL --no-docs --no-multiarch --no-test-load \
     -l "$dir/lib" . >"$dir/build/install.log" 2>&1; then
  tail -n 60 "$dir/build/install.log"
  echo "0 passed, 1 failed"
  exit 1
fi
if ! { cmake -S tests/cpp -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUK_PREBUILT=ON &&
       cmake --build "$dir/build" -j "$ZUK_JOBS"; } >"$dir/build/cmake-build.log" 2>&1; then
  tail -n 60 "$dir/build/cmake-build.log"
  echo "0 passed, 1 failed"
  exit 1
fi

# R itself is not instrumented, so the runtime must be loaded before it.
# Leaks are not looked for: R keeps much of its memory to the end on purpose.
# A huge allocation must fail as an R error, not reserve the machine's
# memory: the sanitizer caps single allocations (the fuzz test's own
# address-space limit cannot be used under it).
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2048:halt_on_error=1:abort_on_error=1:print_summary=1"
# The matrix library forms the address of the first element of an empty
# column view (a reference to *nullptr that is never read) whenever a chain
# stores a draw of size 0, such as the correlations of a one-equation system:
# only those reports, in the library's own headers, are passed over; any
# other report still ends the process.
printf 'null:*/armadillo_bits/*\npointer-overflow:*/armadillo_bits/*\n' >"$dir/ubsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$dir/ubsan.supp"
export ZUK_FUZZ_MEMORY=0 ZUK_FUZZ_TIMEOUT=${ZUK_FUZZ_TIMEOUT:-30}
ZUK_LIB="$dir/lib" ZUK_BUILD="$dir/build" ZUK_FILTER="${1:-}" bash tools/test.sh
