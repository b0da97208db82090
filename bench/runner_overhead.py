#!/usr/bin/env python3
"""What quillmark-qemu adds to a boot: a trivial EFI application (the UEFI probe, which prints a
few lines and switches the machine off) booted through the runner, against QEMU alone running
the command the runner builds for it, on the files the runner prepares, with the same firmware.
The runner's time includes that preparation, its watching of the console and its checks after
the run; each figure is the minimum and the median of several repetitions, the two alternating."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The boot checks' view of the tree, which has the runner as a module.
sys.path.insert(0, str(ROOT / "tests" / "boot"))
from tree import runner_module  # noqa: E402

RUNNER = ROOT / "build" / "bin" / "quillmark-qemu"
PROBE = ROOT / "build" / "fixtures" / "uefi-probe.efi"
REPETITIONS = int(os.environ.get("BENCH_REPETITIONS", "5"))
DONE = b"probe: done"
TIMEOUT = 120
# How the probe's switching off ends a run, as (the runner's status, QEMU's): the test firmware
# reports its ResetSystem as a reset; EDK2 powers the machine off, and the runner adds that the
# test kernel's PASS line is missing.
STATUS = {"zynqmp": (3, 3), "qemu-virt": (1, 0)}


def timed(argv, expected_status):
    start = time.perf_counter()
    try:
        run = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, check=False, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        # QEMU alone has no one to nudge its main loop, which QEMU 7.2 can leave asleep under
        # host load (the runner asks it a question every second for that).
        sys.exit(f"runner overhead bench: {argv[0]} did not end within {TIMEOUT} s")
    seconds = time.perf_counter() - start
    if run.returncode != expected_status or DONE not in run.stdout:
        sys.exit(f"runner overhead bench: {argv[0]} ended with status {run.returncode} "
                 f"(expected {expected_status}):\n{run.stdout.decode(errors='replace')}")
    return seconds


def through_runner(board):
    return timed([str(RUNNER), str(PROBE), "--board", board], STATUS[board][0])


def qemu_alone(runner, board):
    """QEMU on the runner's command for the probe; the files are prepared before the clock
    starts."""
    with tempfile.TemporaryDirectory() as scratch:
        opts = runner.parse_args([str(PROBE), "--board", board])
        command = runner.qemu_command(opts, runner.default_firmware_dir(), Path(scratch))
        return timed(command, STATUS[board][1])


def main():
    runner = runner_module()
    print(f"Runner overhead: the UEFI probe through quillmark-qemu against QEMU alone on the "
          f"runner's command and files ({REPETITIONS} repetitions)")
    for board in ("zynqmp", "qemu-virt"):
        with_runner, alone = [], []
        for _ in range(REPETITIONS):
            with_runner.append(through_runner(board))
            alone.append(qemu_alone(runner, board))
        r, q = statistics.median(with_runner), statistics.median(alone)
        print(f"  {board:<10} runner min {min(with_runner):6.3f} s median {r:6.3f} s | QEMU alone min "
              f"{min(alone):6.3f} s median {q:6.3f} s | overhead median {r - q:+6.3f} s ({r / q:4.2f}x)")


if __name__ == "__main__":
    main()
