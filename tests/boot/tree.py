"""The source tree the boot checks and the benchmarks run from, its build's tools and test
programs, the build's runner as a module, and git over the tree."""
import importlib.machinery
import os
import subprocess
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BIN = ROOT / "build" / "bin"
FIXTURES = ROOT / "build" / "fixtures"


def runner_module():
    """The build's quillmark-qemu (a script without a .py name) as a module, for the checks and
    benchmarks that use the runner's own functions."""
    path = BIN / "quillmark-qemu"
    module = types.ModuleType("quillmark_qemu")
    # The runner finds its plugin and tools beside itself.
    module.__file__ = str(path)
    importlib.machinery.SourceFileLoader(module.__name__, str(path)).exec_module(module)
    return module


def git(*args, cwd=ROOT):
    """git's output as text, without the line end after its last line."""
    done = subprocess.run(["git", *map(str, args)], cwd=cwd, check=True, capture_output=True)
    return os.fsdecode(done.stdout).rstrip("\n")


def clone_at_head(destination):
    """A clone of the tree's own commit, which its branch's tip need not be, so that the clone's
    build number and date are the tree's."""
    git("clone", "--quiet", "--no-hardlinks", ROOT, destination)
    git("checkout", "--quiet", git("rev-parse", "HEAD"), cwd=destination)
    return destination
