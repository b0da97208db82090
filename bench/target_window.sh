#!/usr/bin/env bash
# The loader's target window in guest instructions against a plain copy loop (target_window.py),
# counted by a QEMU plugin of our own (insn_window.c), built against the plugin declarations the
# runner's plugin uses.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/qemu-plugin
mkdir -p "$dir"
cc -O2 -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden -I tools/qemu -o "$dir/insn-window.so" \
  bench/insn_window.c
python3 bench/target_window.py "$dir/insn-window.so"
