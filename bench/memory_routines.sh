#!/usr/bin/env bash
# The loader's memmove and memset against reference loops over the same bytes, on the emulated
# ZynqMP under the test firmware, where the loader itself runs (Cortex-A53: 64-byte cache-line
# zeroing). The application returns when done, which the runner reports as status 114.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(build/bin/quillmark-qemu build/fixtures/memory-routines-bench.efi --board zynqmp --ram 512 \
        --timeout 300) && status=0 || status=$?
grep -v '^FW: ' <<< "$out"
[ "$status" = 114 ] && grep -q '^FW: image returned status 0x0' <<< "$out" || {
  echo "memory-routines-bench did not finish (runner status $status)" >&2
  exit 1
}
