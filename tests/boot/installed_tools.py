#!/usr/bin/env python3
"""The tools as `make install` leaves them, used where neither the source tree nor the build
is: both configurations are installed under a temporary prefix, the prefix is moved elsewhere,
and from a third directory the installed tools build, list, simulate and boot the demo on both
boards.
No installed file may name the tree it was built in, and each tool's manual page is there."""
import re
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


TOOLS = ("quillmark-image", "quillmark-qemu", "quillmark-sign", "quillmark-map")


def man_page_problems(prefix):
    """Each tool's manual page, made from its --help: it names the tool and the options its
    --help names."""
    problems = []
    for tool in TOOLS:
        page = prefix / "share" / "man" / "man1" / f"{tool}.1"
        helped = subprocess.run([prefix / "bin" / tool, "--help"], capture_output=True, text=True).stdout
        text = page.read_text(errors="replace").replace("\\-", "-") if page.is_file() else ""
        missing = [option for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", helped)))
                   if option not in text]
        if not text:
            problems.append(f"no manual page {page.relative_to(prefix)}")
        elif f".TH {tool.upper()} " not in text or missing:
            problems.append(f"the manual page {page.relative_to(prefix)} has no title or lacks {missing}")
    return problems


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
        problems += man_page_problems(tmp / "staging")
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
                     ("quillmark-image", ["simulate", image, "--map", f"{image}.svg"], "The hand-off as the kernel finds it"),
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
