#!/usr/bin/env bash
# How the loader's cost grows with its input, built at -O2 without sanitizers (build/bench): the
# exponent per dimension, from the time at two sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/host_bench.sh
"$(host_bench growth-bench)"
