#!/usr/bin/env bash
# The demo boot with memory presetting at 2 GiB against QEMU's own time to store the same bytes
# (preset_boot.py).
set -euo pipefail
cd "$(dirname "$0")/.."
python3 bench/preset_boot.py
