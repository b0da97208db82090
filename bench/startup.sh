#!/usr/bin/env bash
# Host start-up on the simulated machine, built at -O2 without sanitizers (build/bench): each
# bulk phase against memmove/memset of the same bytes in the same process, the copies of each
# module byte and the transcript; then the instructions of start-up outside bulk copies.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/host_bench.sh
bench=$(host_bench startup-bench)

# 128 modules are as many as the module information block holds; start-up refuses more before
# it packs them.
for modules in 64 128; do
  $bench phases $modules "${BENCH_REPETITIONS:-5}"
done

# Collected from the call of startup() on, or of the module work alone for module counts up to
# the sorter's 256; memmove, memcpy and memset (and their wrappers that count bytes) are the
# bulk copies, and the MD5 of the module digests' check the other pass over every module byte:
# both are subtracted and shown on their own.
echo "Instructions of start-up outside bulk copies and digests (callgrind, 2-page modules)"
for run in "once 4" "once 128" "packing 128" "packing 255"; do
  set -- $run
  case $1 in once) collect='startup(char const*)' ;; packing) collect='*module_work()' ;; esac
  out=$bench_dir/callgrind.$1.$2.out
  what=$(valgrind --tool=callgrind --toggle-collect="$collect" --callgrind-out-file=$out \
           $bench $1 $2 2> /dev/null)
  callgrind_annotate --auto=no --threshold=100 $out | awk -v what="$what" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    / [^ ]*:(__wrap_)?_*mem(move|cpy|set)/ { gsub(",", "", $1); bulk += $1 }
    / [^ ]*:Md5::/ { gsub(",", "", $1); digests += $1 }
    END { printf "  %s: %.2f M instructions outside bulk copies and digests, %.2f M in copies, %.2f M in digests\n",
                 what, (total - bulk - digests) / 1e6, bulk / 1e6, digests / 1e6
          print total - bulk - digests > (out ".outside") }' out=$out
done
# The module work's growth with the number of modules, as the growth benchmark prints the other
# dimensions: the exponent k of instructions ~ modules^k between the two packing runs.
awk -v a="$(cat $bench_dir/callgrind.packing.128.out.outside)" -v b="$(cat $bench_dir/callgrind.packing.255.out.outside)" \
  'BEGIN { printf "  module work, 128 -> 255 modules: exponent %.2f\n", log(b / a) / log(255 / 128) }'
