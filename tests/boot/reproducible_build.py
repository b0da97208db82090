#!/usr/bin/env python3
"""Two checkouts at different paths build byte-identical tools and loaders. A second clone of
this tree (with the working tree's changes laid over it) is built at another path, its loaders
without debug information, and compared with this tree's build: so the .efi files are also
shown to be the same with and without the debug information that only the ELF files carry."""
import filecmp
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from tree import ROOT, clone_at_head, git

BOARDS = ("zynqmp", "qemu-virt")
TOOLS = ("quillmark-image", "quillmark-qemu", "quillmark-sign", "quillmark-map")


def checkout_elsewhere(destination):
    """A clone of this tree's commit, so that its build number and date are the same, with the
    files changed or added since copied over."""
    clone_at_head(destination)
    changed = git("ls-files", "-z", "--modified", "--others", "--exclude-standard").split("\0")
    for name in filter(None, changed):
        source = ROOT / name
        if source.is_file():
            shutil.copy2(source, destination / name)


def build(tree):
    quiet = {"check": True, "stdout": subprocess.DEVNULL}
    subprocess.run(["cmake", "-S", tree, "-B", tree / "build" / "aarch64", "-G", "Ninja", "-DQM_DEBUG_INFO=OFF",
                    f"-DCMAKE_TOOLCHAIN_FILE={tree / 'cmake' / 'aarch64-linux-gnu.cmake'}"], **quiet)
    subprocess.run(["cmake", "--build", tree / "build" / "aarch64", "--target",
                    *(f"quillmark-{board}.so" for board in BOARDS)], **quiet)
    subprocess.run(["cmake", "-S", tree, "-B", tree / "build" / "host", "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Debug"], **quiet)
    subprocess.run(["cmake", "--build", tree / "build" / "host", "--target", *TOOLS, "quillmark-simulate"], **quiet)


def has_debug_info(elf):
    """Whether the loader's own code is described; the C library linked in may bring its own."""
    info = subprocess.run(["aarch64-linux-gnu-readelf", "--debug-dump=info", elf], check=True,
                          capture_output=True, text=True).stdout
    return "server/src/startup.cc" in info


def main():
    problems = []
    with tempfile.TemporaryDirectory() as name:
        other = Path(name) / "another" / "checkout"
        checkout_elsewhere(other)
        build(other)
        pairs = [f"build/aarch64/server/quillmark-{board}.efi" for board in BOARDS]
        pairs += [f"build/bin/{tool}" for tool in TOOLS] + ["build/libexec/quillmark/quillmark-simulate"]
        problems += [f"{path} differs between {ROOT} and {other}" for path in pairs
                     if not filecmp.cmp(ROOT / path, other / path, shallow=False)]
        for board in BOARDS:
            elf = f"build/aarch64/server/quillmark-{board}.so"
            if not has_debug_info(ROOT / elf) or has_debug_info(other / elf):
                problems.append(f"{elf}: expected debug information in {ROOT} only")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
