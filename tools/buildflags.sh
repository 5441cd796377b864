#!/usr/bin/env bash
# Writes to FILE the user Makevars of the test build: the developer's own
# (R's choice of ~/.R/Makevars-<platform> or ~/.R/Makevars), if any, then
# the compiler flags without -g. GCC's code does not depend on -g, and
# leaving it out saves about a third of the build.
#   tools/buildflags.sh FILE
set -euo pipefail
out=${1:?usage: tools/buildflags.sh FILE}
user=$(Rscript -e 'cat(tools::makevars_user(), sep = "\n")' | head -n 1)
{
  [ -n "$user" ] && printf -- '-include %s\n' "$user"
  printf 'CXX17FLAGS := $(filter-out -g,$(CXX17FLAGS))\n'
} >"$out"
