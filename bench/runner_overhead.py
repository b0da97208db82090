#!/usr/bin/env python3
"""What quillmark-qemu adds to a boot: a trivial EFI application (the UEFI probe, which prints a
few lines and switches the machine off) booted through the runner, against QEMU alone running
the command the runner builds for it, on the files the runner prepares, with the same firmware.
The runner's time includes that preparation, its watching of the console and its checks after
the run; each figure is the minimum and the median of several repetitions, the two alternating."""
import os
import statistics
import sys
import tempfile

import qemu_alone

ROOT = qemu_alone.ROOT
RUNNER = ROOT / "build" / "bin" / "quillmark-qemu"
PROBE = ROOT / "build" / "fixtures" / "uefi-probe.efi"
REPETITIONS = int(os.environ.get("BENCH_REPETITIONS", "5"))
DONE = "probe: done"
# How the probe's switching off ends a run, as (the runner's status, QEMU's): the test firmware
# reports its ResetSystem as a reset; EDK2 powers the machine off, and the runner adds that the
# test kernel's PASS line is missing.
STATUS = {"zynqmp": (3, 3), "qemu-virt": (1, 0)}


def timed(argv, expected_status):
    run = qemu_alone.timed(argv, "runner overhead bench")
    if run.status != expected_status or DONE not in run.output:
        sys.exit(f"runner overhead bench: {argv[0]} ended with status {run.status} "
                 f"(expected {expected_status}):\n{run.output}")
    return run.seconds


def through_runner(board):
    return timed([str(RUNNER), str(PROBE), "--board", board], STATUS[board][0])


def without_runner(runner, board):
    """QEMU on the runner's command for the probe; the files are prepared before the clock
    starts."""
    with tempfile.TemporaryDirectory() as scratch:
        return timed(qemu_alone.command(runner, [PROBE, "--board", board], scratch), STATUS[board][1])


def main():
    runner = qemu_alone.runner_module()
    print(f"Runner overhead: the UEFI probe through quillmark-qemu against QEMU alone on the "
          f"runner's command and files ({REPETITIONS} repetitions)")
    for board in ("zynqmp", "qemu-virt"):
        with_runner, alone = [], []
        for _ in range(REPETITIONS):
            with_runner.append(through_runner(board))
            alone.append(without_runner(runner, board))
        r, q = statistics.median(with_runner), statistics.median(alone)
        print(f"  {board:<10} runner min {min(with_runner):6.3f} s median {r:6.3f} s | QEMU alone min "
              f"{min(alone):6.3f} s median {q:6.3f} s | overhead median {r - q:+6.3f} s ({r / q:4.2f}x)")


if __name__ == "__main__":
    main()
