#!/usr/bin/env bash
# The loader's target window in guest instructions against a plain copy loop (target_window.py),
# counted by a QEMU plugin of our own (insn_window.c). Debian's QEMU takes plugins but ships no
# header for them: it comes from Debian's source package of the installed QEMU, fetched once
# into build/qemu-plugin. Without it the figure is skipped, and this says so.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/qemu-plugin
version=$(dpkg-query -W -f='${source:Version}' qemu-system-arm)
header_dir=$dir/include-${version//:/_}
if [ ! -f "$header_dir/qemu-plugin.h" ]; then
  source scripts/debian_source.sh
  mkdir -p "$dir"
  if ! dsc=$(debian_source "$dir" qemu "$version" 2>"$dir/fetch.log"); then
    echo "Target window: skipped, the source package of QEMU $version could not be fetched" \
         "(see $dir/fetch.log)"
    exit 0
  fi
  # Unpacked with Debian's patches, as the installed QEMU was built; dpkg-source copies the
  # tarballs beside the tree it unpacks, so both go into a folder of their own.
  rm -rf "$dir/work"
  mkdir -p "$dir/work" "$header_dir"
  dpkg-source --no-check -x "$dsc" "$dir/work/qemu" >/dev/null
  cp "$dir/work/qemu/include/qemu/qemu-plugin.h" "$header_dir/"
  rm -rf "$dir/work"
fi
cc -O2 -Wall -Wextra -Werror -shared -fPIC -I "$header_dir" -o "$dir/insn-window.so" bench/insn_window.c
python3 bench/target_window.py "$dir/insn-window.so"
