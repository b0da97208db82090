#!/usr/bin/env python3
"""Every command of the README, as a reader would type it: the lines of its indented blocks that
begin with "$ ", in order, in a scratch folder that shows the tree's top-level entries (so that
"build/..." and "examples/..." resolve and every file a command writes lands in the scratch
folder). An `export` line holds for the lines after it. A `make` line runs as `make -n` in the
tree: `make test` runs this check, and the targets' real runs are the other tests and CI's. A
line whose comment says "exits N" must end with N, every other line with 0."""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from tree import ROOT

PROMPT = re.compile(r"^    \$ (.*)$")
EXITS = re.compile(r"#.*\bexits (\d+)\b")


def commands(readme):
    """The README's commands with the line each is on and the status it must end with."""
    out = []
    for number, line in enumerate(readme.splitlines(), 1):
        m = PROMPT.match(line)
        if m:
            expected = EXITS.search(m[1])
            out.append((number, m[1], int(expected[1]) if expected else 0))
    return out


def scratch_folder(path):
    for entry in ROOT.iterdir():
        if entry.name != ".git":
            (path / entry.name).symlink_to(entry)


def main():
    problems = []
    found = commands((ROOT / "README.md").read_text())
    with tempfile.TemporaryDirectory() as tmp:
        scratch = Path(tmp)
        scratch_folder(scratch)
        exports = []
        for number, command, expected in found:
            if command.startswith("export "):
                exports.append(command)
                continue
            if command.startswith("make "):
                command = "make -n -C " + str(ROOT) + command[len("make"):]
            script = "\n".join(exports + [command])
            done = subprocess.run(["bash", "-c", script], cwd=scratch, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=300)
            if done.returncode != expected:
                output = (done.stdout + done.stderr).decode("utf-8", "replace")[-3000:]
                problems.append(f"README.md:{number}: {command}\n  exits {done.returncode}, "
                                f"expected {expected}:\n{output}")
            else:
                print(f"README.md:{number}: ok: {command}")
    if not found:
        problems.append("no command found in README.md: is the prompt still '$ '?")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
