#!/usr/bin/env bash
# How the loader's cost grows with its input, built at -O2 without sanitizers (build/bench): the
# exponent per dimension, from the time at two sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/bench
[ -f $dir/build.ninja ] || cmake -S . -B $dir -G Ninja -DCMAKE_CXX_FLAGS=-O2 -DQM_BENCH=ON \
  -DQM_BIN_DIR="$PWD/$dir/bin" > /dev/null
cmake --build $dir --target growth-bench > $dir/build.log 2>&1 || { cat $dir/build.log; exit 1; }
$dir/tests/host/growth-bench
