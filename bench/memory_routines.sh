#!/usr/bin/env bash
# The loader's memmove and memset against a reference 64-byte ldp/stp loop over the same bytes,
# under qemu-aarch64 on the boards' core (Cortex-A53: 64-byte cache-line zeroing).
set -euo pipefail
cd "$(dirname "$0")/.."
qemu-aarch64 -cpu cortex-a53 build/fixtures/memory-routines-bench
