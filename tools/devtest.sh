#!/usr/bin/env bash
# For parallel development in one work tree: copies the tree to a private
# folder (keeping that folder's object files, so only changed sources
# recompile), regenerates the derived files there, and runs the suites.
#   tools/devtest.sh NAME [FILTER]
# FILTER selects R test files (testthat filter) and C++ tests (ctest regex).
# Files not yet ready for everyone's build (sources, tests, benchmarks) are
# kept as FILE.wip-NAME: only NAME's copy has them, as FILE; likewise a routine whose live
# field in inst/routines.tsv reads wip-NAME is registered in NAME's copy only.
set -uo pipefail
name=${1:?usage: tools/devtest.sh NAME [FILTER]}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=/tmp/zukdev/$name
mkdir -p "$dir/tree"
# by content, and without the work tree's times: a source edited while an
# earlier copy was compiling must still come out newer than its object
rsync -rlpD --checksum --delete --exclude '.git' --exclude '.lib' --exclude 'build' \
  --exclude '*.o' --exclude '*.so' --exclude '*.gch' "$root/" "$dir/tree/"
find "$dir/tree/src" "$dir/tree/tests" "$dir/tree/bench" -name "*.wip-$name" | while read -r f; do
  cp -p "$f" "${f%.wip-$name}"
done
find "$dir/tree" -name '*.wip-*' -delete
sed -i "s/\twip-$name\t/\tyes\t/" "$dir/tree/inst/routines.tsv"
(cd "$dir/tree" && Rscript tools/generate.R >/dev/null) || exit 1
# R's make does not follow header dependencies: a changed header rebuilds all.
sum=$(cd "$dir/tree" && find src -name '*.h' -print0 | sort -z | xargs -0 cat | md5sum)
if [ "$sum" != "$(cat "$dir/headers.md5" 2>/dev/null)" ]; then
  find "$dir/tree/src" -name '*.o' -delete
  echo "$sum" >"$dir/headers.md5"
fi
# Several developers build at once: few jobs each, and a shared compiler cache
# (the copies differ only in their folder) where ccache is installed.
export ZUK_JOBS=${ZUK_JOBS:-2}
if command -v ccache >/dev/null 2>&1; then
  # the sources compile against a precompiled header: ccache caches such
  # compiles only when told to trust it and given the header through -fpch-preprocess
  printf 'CXX17 = ccache g++\nCXX17FLAGS = %s -fpch-preprocess\n' "$(R CMD config CXX17FLAGS)" >"$dir/Makevars.user"
  export R_MAKEVARS_USER="$dir/Makevars.user" CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=/tmp/zukdev \
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cd "$dir/tree" && ZUK_LIB="$dir/lib" ZUK_BUILD="$dir/build" ZUK_FILTER="${2:-}" bash tools/test.sh
