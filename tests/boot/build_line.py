#!/usr/bin/env python3
"""The build line ("  Build: #N DATE, COMPILER") from every way of getting the tree: a full
clone counts its commits; a `git archive` tarball, the same tarball unpacked inside another
repository, and a shallow clone cannot know the number (0) but still date the build by the
commit; QM_BUILD_NUMBER and SOURCE_DATE_EPOCH override both; a number that is not one stops
the build. Each row runs the stamp script over one such tree."""
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import verdict
from tree import ROOT, clone_at_head, git

COMPILER = "9.9.9"
REFUSAL = "QM_BUILD_NUMBER must be"


def utc(epoch):
    return time.strftime("%a %b %e %H:%M:%S UTC %Y", time.gmtime(epoch))


def tarball(tmp):
    tree = tmp / "tarball"
    tree.mkdir()
    archive = subprocess.run(["git", "archive", "HEAD"], cwd=ROOT, check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    return tree


def tarball_in_another_repository(tmp):
    outer = tmp / "outer"
    outer.mkdir()
    git("init", "--quiet", cwd=outer)
    (outer / "README").write_text("someone else's project\n")
    git("add", "README", cwd=outer)
    git("-c", "user.name=x", "-c", "user.email=x@example.org", "commit", "--quiet", "-m", "x",
        "--date=@86400", cwd=outer)
    return tarball(outer)


def shallow_clone(tmp):
    git("clone", "--quiet", "--depth", "1", f"file://{ROOT}", tmp / "shallow")
    return tmp / "shallow"


def full_clone(tmp):
    return clone_at_head(tmp / "full")


def stamp(tree, env, out):
    done = subprocess.run(["cmake", f"-DSRC_DIR={tree}", f"-DOUT={out}", f"-DCOMPILER_VERSION={COMPILER}",
                           "-P", tree / "cmake" / "build_stamp.cmake"],
                          env={"PATH": "/usr/bin:/bin", **env}, capture_output=True, text=True)
    if done.returncode != 0:
        return None, done.stderr
    match = re.search(r'"(.*)"', out.read_text())
    return match.group(1), done.stderr


def main():
    commit = utc(int(git("log", "-1", "--format=%ct")))
    # A shallow clone of this tree (as CI may take) clones shallow again, and counts nothing.
    count = "0" if git("rev-parse", "--is-shallow-repository") == "true" else git("rev-list", "--count", "HEAD")
    cases = [  # (the tree, the environment, the build line or a text of the refusal)
        (full_clone, {}, f"  Build: #{count} {commit}, {COMPILER}"),
        (tarball, {}, f"  Build: #0 {commit}, {COMPILER}"),
        (tarball_in_another_repository, {}, f"  Build: #0 {commit}, {COMPILER}"),
        (shallow_clone, {}, f"  Build: #0 {commit}, {COMPILER}"),
        (shallow_clone, {"QM_BUILD_NUMBER": "77", "SOURCE_DATE_EPOCH": "86400"},
         f"  Build: #77 Fri Jan  2 00:00:00 UTC 1970, {COMPILER}"),
        (tarball, {"SOURCE_DATE_EPOCH": "1700000000"}, f"  Build: #0 {utc(1700000000)}, {COMPILER}"),
        (tarball, {"QM_BUILD_NUMBER": "12b"}, f"{REFUSAL} a decimal number, not '12b'"),
    ]
    problems = []
    for make_tree, env, expected in cases:
        with tempfile.TemporaryDirectory() as name:
            tree = make_tree(Path(name))
            line, diagnostics = stamp(tree, env, Path(name) / "build_stamp.h")
            refused = line is None
            got = diagnostics if refused else line
            if expected not in got or refused != expected.startswith(REFUSAL):
                problems.append(f"{make_tree.__name__} {env}: {got!r}, expected {expected!r}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
