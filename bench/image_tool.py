#!/usr/bin/env python3
"""The image tool against the floor of the same work done by the system's tools, in one run:
`build` of 1 GiB of modules against `cat` of the files plus `md5sum` of them (goal: at most
1.5x), and `list` of the image against `md5sum` of it (goal: at most 1.2x); each the minimum
and the median of several repetitions, with the tool's peak memory (goal: under 64 MiB)."""
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TOOL = ROOT / "build" / "bin" / "quillmark-image"
KERNEL = ROOT / "build" / "fixtures" / "kernel.elf"
MODULES = 16
MODULE_SIZE = 64 << 20
REPETITIONS = int(os.environ.get("BENCH_REPETITIONS", "5"))


def run(argv, stdout=None, fresh=None):
    """Seconds and peak resident KiB of one run of argv. The file `fresh` is removed first, and
    the disk is synced, so that each run writes into the same clean state and none pays for the
    write-back of the one before."""
    if fresh and fresh.exists():
        fresh.unlink()
    os.sync()
    out = os.open(stdout or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(out, 1)
        os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(out)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"image tool bench: {' '.join(map(str, argv))} failed")
    return seconds, usage.ru_maxrss


def measure(name, steps):
    """Runs the steps (each an argv, its stdout and the file it writes) REPETITIONS times;
    returns the times."""
    times, peak = [], 0
    for _ in range(REPETITIONS):
        total = 0.0
        for argv, stdout, writes in steps:
            seconds, kib = run(argv, stdout, writes)
            total, peak = total + seconds, max(peak, kib)
        times.append(total)
    print(f"  {name:<22} min {min(times):6.2f} s  median {statistics.median(times):6.2f} s  "
          f"peak {peak / 1024:6.1f} MiB")
    return times


def ratio(name, tool, floor, goal):
    r_min, r_median = min(tool) / min(floor), statistics.median(tool) / statistics.median(floor)
    verdict = "met" if r_median <= goal else "NOT met"
    print(f"  {name:<22} min {r_min:5.2f}x  median {r_median:5.2f}x  (goal {goal}x: {verdict})")


def main():
    with tempfile.TemporaryDirectory(dir=ROOT / "build") as tmp:
        work = Path(tmp)
        files = []
        for i in range(MODULES):
            path = work / f"module{i:02}.bin"
            with open(path, "wb") as f:
                f.write(os.urandom(MODULE_SIZE))
            files.append(path)
        manifest = work / "m.txt"
        manifest.write_text(f"kernel {KERNEL}\n" + "".join(f"module {p}\n" for p in files))
        image = work / "image.efi"
        inputs = [KERNEL, *files]

        print(f"image tool: {MODULES} modules of {MODULE_SIZE >> 20} MiB, {REPETITIONS} repetitions")
        cat_out = work / "cat.out"
        build = measure("build", [([TOOL, "build", manifest, "-o", image], None, image)])
        floor = measure("cat + md5sum", [(["cat", *inputs], cat_out, cat_out), (["md5sum", *inputs], None, None)])
        listing = measure("list", [([TOOL, "list", image], None, None)])
        digest = measure("md5sum of the image", [(["md5sum", image], None, None)])
        ratio("build / (cat + md5sum)", build, floor, 1.5)
        ratio("list / md5sum", listing, digest, 1.2)


if __name__ == "__main__":
    main()
