#!/usr/bin/env python3
"""Fails when an include in the loader's sources runs from a lower layer up to a higher one.

The layers are the folders of server/src, lowest first; a file may include its own folder and
any folder below it. The one edge allowed to run upward is the fatal path's call of the board's
reset, which every layer reaches through `panic`."""
import pathlib
import re
import sys

LAYERS = [
    "util",             # little-endian bytes, rounding, the aligned copy, option lookup
    "drivers",          # the register block and the UARTs
    "ARCH-arm64/cpu",   # the one seam to system registers and cache instructions
    "console",          # the console and the fatal paths
    "runtime",          # C library and C++ glue, linker symbols
    "platform",         # the platform interface
    "memory",           # regions, the two lists, the firmware guard
    "modules",          # the boot image, the module list, packing, the MBI
    "elf",              # scanning and loading programs
    "handoff",          # the KIP, the kernel options record, the UART description
    "ARCH-arm64",       # the AArch64 platform layer
    "efi",              # the UEFI services
    "platform/boards",  # one file per board
    "",                 # start-up and what it alone uses
]
UPWARD_ALLOWED = {("console/fatal.cc", "platform/platform.h")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    folder = str(pathlib.PurePosixPath(path).parent)
    return LAYERS.index("" if folder == "." else folder)


def violations(src):
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cc", ".h", ".S"):
            continue
        rel = file.relative_to(src).as_posix()
        layer_of(rel)
        for target in INCLUDE.findall(file.read_text(errors="replace")):
            if not (src / target).is_file():
                continue  # a system, generated or firmware header
            if layer_of(target) > layer_of(rel) and (rel, target) not in UPWARD_ALLOWED:
                found.append(f"{rel} includes {target}: "
                             f"'{LAYERS[layer_of(rel)] or 'top'}' is below "
                             f"'{LAYERS[layer_of(target)] or 'top'}'")
    return found


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "server/src")
    try:
        found = violations(src)
    except ValueError:
        folders = sorted({str(p.parent.relative_to(src)) for p in src.rglob("*.*")})
        unknown = [f for f in folders if (f if f != "." else "") not in LAYERS]
        print(f"folders without a layer: {', '.join(unknown)}", file=sys.stderr)
        return 1
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
