#!/usr/bin/env python3
"""The demo boot with memory presetting on the emulated ZynqMP under the test firmware at 2 GiB
of RAM, booted by the runner, against QEMU's own time to store the same bytes: QEMU alone on
the command the runner builds (its files prepared before the clock starts) running a plain
store loop (store-loop.efi) over as many bytes of free memory as the boot preset, in the same
machine on the same anonymous memory. The same boot without presetting shows what the fill
itself costs. The three alternate; each figure is the median and the spread of the
repetitions."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import qemu_alone

ROOT = qemu_alone.ROOT
BIN = ROOT / "build" / "bin"
FIXTURES = ROOT / "build" / "fixtures"
REPETITIONS = int(os.environ.get("BENCH_REPETITIONS", "5"))
RAM_MIB = 2048
PRESET = "-presetmem=0xa5"
PASS = "TK: result PASS"
PRESET_RANGE = re.compile(r"^Presetting memory +([0-9a-f]+) - +([0-9a-f]+) to ", re.M)


def fail(message):
    sys.exit(f"preset boot bench: {message}")


def demo_image(scratch, name, extra_cmdline):
    """The demo image with `extra_cmdline` added to the loader's command line."""
    lines = []
    for line in (FIXTURES / "demo.manifest").read_text().splitlines():
        words = line.split()
        if words and words[0] in ("kernel", "veltor", "roottask", "module"):
            line = line.replace(words[1], str(FIXTURES / words[1]), 1)
        elif words and words[0] == "cmdline" and extra_cmdline:
            line = f"{line} {extra_cmdline}"
        lines.append(line)
    manifest = scratch / f"{name}.manifest"
    manifest.write_text("\n".join(lines) + "\n")
    image = scratch / f"{name}.efi"
    subprocess.run([str(BIN / "quillmark-image"), "build", str(manifest), "-o", str(image), "--board",
                    "zynqmp"], stdout=subprocess.DEVNULL, check=True)
    return image


def checked(run, what, done, expected_status=None):
    if done not in run.output or expected_status not in (None, run.status):
        fail(f"{what} did not print {done!r} or ended with status {run.status}:\n{run.output}")
    return run


def boot(image):
    """One boot of `image` by the runner, which must pass."""
    argv = [BIN / "quillmark-qemu", image, "--board", "zynqmp", "--ram", RAM_MIB]
    return checked(qemu_alone.timed([str(a) for a in argv], "preset boot bench"), image.name, PASS, 0)


def store_loop(runner, program, done):
    """One run of the store loop by QEMU alone."""
    with tempfile.TemporaryDirectory() as scratch:
        argv = qemu_alone.command(runner, [program, "--board", "zynqmp", "--ram", RAM_MIB], scratch)
        return checked(qemu_alone.timed(argv, "preset boot bench"), program.name, done)


def preset_bytes(transcript):
    ranges = [(int(b, 16), int(e, 16)) for b, e in PRESET_RANGE.findall(transcript)]
    if not ranges:
        fail("the boot with presetting preset nothing")
    return sum(e - b + 1 for b, e in ranges)


def median(runs, field):
    return statistics.median(getattr(r, field) for r in runs)


def summary(runs):
    seconds = [r.seconds for r in runs]
    return (f"median {statistics.median(seconds):6.3f} s ({min(seconds):6.3f}-{max(seconds):6.3f}) | "
            f"user {median(runs, 'user'):6.3f} s, kernel {median(runs, 'system'):6.3f} s")


def main():
    runner = qemu_alone.runner_module()
    with tempfile.TemporaryDirectory() as directory:
        scratch = Path(directory)
        preset = demo_image(scratch, "preset", PRESET)
        plain = demo_image(scratch, "plain", "")
        count = preset_bytes(boot(preset).output)
        store = qemu_alone.with_count(FIXTURES / "store-loop.efi", b"store-loop bytes", count,
                                      scratch / "store-loop.efi")
        stored = f"store-loop: {(count + 63) & ~63} bytes stored"
        print(f"Preset boot: the demo with {PRESET} at {RAM_MIB} MiB on zynqmp (test firmware), "
              f"{count / 2**20:.1f} MiB preset, against a plain store loop over as many bytes of "
              f"free memory by QEMU alone, {REPETITIONS} repetitions, load {os.getloadavg()[0]:.1f}; "
              f"wall-clock time, and the processor time of user mode and of the kernel")
        stores, boots, plains = [], [], []
        for _ in range(REPETITIONS):
            stores.append(store_loop(runner, store, stored))
            boots.append(boot(preset))
            plains.append(boot(plain))
        print(f"  store loop, QEMU alone        {summary(stores)}")
        print(f"  boot with presetting, runner  {summary(boots)}")
        print(f"  boot without, runner          {summary(plains)}")
        s, b, p = (median(runs, "seconds") for runs in (stores, boots, plains))
        su, bu, pu = (median(runs, "user") for runs in (stores, boots, plains))
        print(f"  ratio: boot with presetting / store loop {b / s:5.2f} (goal at most 2); the fill "
              f"alone (with - without) / store loop {(b - p) / s:5.2f}, in user time "
              f"{(bu - pu) / su:5.2f}")


if __name__ == "__main__":
    main()
