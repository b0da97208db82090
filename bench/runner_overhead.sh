#!/usr/bin/env bash
# The runner's overhead: a boot of the UEFI probe through quillmark-qemu against QEMU alone.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 bench/runner_overhead.py
