#!/usr/bin/env python3
"""The tools as `make install` leaves them, used where neither the source tree nor the build
is: both configurations are installed under a temporary prefix, the prefix is moved elsewhere,
and from a third directory the installed tools build, list and boot the demo on both boards.
No installed file may name the tree it was built in."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from tree import ROOT


def install(prefix):
    for config in ("aarch64", "host"):
        subprocess.run(["cmake", "--install", ROOT / "build" / config, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)


def files_naming_the_tree(prefix):
    trees = {str(ROOT).encode(), str(ROOT.resolve()).encode()}
    return [str(path.relative_to(prefix)) for path in sorted(prefix.rglob("*"))
            if path.is_file() and any(tree in path.read_bytes() for tree in trees)]


def run(tool, *args, cwd):
    done = subprocess.run([tool, *map(str, args)], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=200)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def main():
    problems = []
    with tempfile.TemporaryDirectory() as name:
        tmp = Path(name)
        install(tmp / "staging")
        problems += [f"{path} names the build tree {ROOT}" for path in files_naming_the_tree(tmp / "staging")]
        prefix = tmp / "opt" / "quillmark"
        prefix.parent.mkdir()
        shutil.move(tmp / "staging", prefix)
        work = tmp / "work"
        work.mkdir()
        manifest = prefix / "share" / "quillmark" / "fixtures" / "demo.manifest"
        for board, runner in (("zynqmp", []), ("qemu-virt", ["--firmware", "edk2"])):
            image = f"demo-{board}.efi"
            steps = [("quillmark-image", ["build", manifest, "-o", image, "--board", board], ""),
                     ("quillmark-image", ["list", image], "kernel.elf"),
                     ("quillmark-qemu", [image, "--board", board, "--timeout", "150", *runner],
                      "TK: result PASS")]
            for tool, args, expected in steps:
                status, output = run(prefix / "bin" / tool, *args, cwd=work)
                if status != 0 or expected not in output:
                    problems.append(f"{tool} {' '.join(map(str, args))}: status {status}\n{output}")
                    break
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
