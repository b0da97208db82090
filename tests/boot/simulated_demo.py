#!/usr/bin/env python3
"""The demo on qemu-virt, once simulated by `quillmark-image simulate` and once booted under EDK2
by quillmark-qemu: the loader's lines of the two transcripts, from its banner to the kernel's
start, must be equal line for line, apart from the lines only the emulated machine produces."""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Lines that differ for what the host cannot reproduce: the build line (the simulation runs the
# host build of the loader's sources, whose build number and date are its own), and the page of
# the firmware's ACPI root pointer, which only the emulated firmware's configuration table gives.
EMULATED_ONLY = re.compile(r"  Build: #|    \[ *[0-9a-f]+, *[0-9a-f]+\] \{ *1000\} Info   ACPI$")


def loader_lines(transcript):
    """The lines from the loader's banner through the kernel's start, without the others."""
    lines = [line.rstrip("\r") for line in transcript.splitlines()]
    first = lines.index("Vq Quillmarker")
    last = next(i for i, line in enumerate(lines) if line.startswith("  Starting kernel "))
    return [line for line in lines[first:last + 1] if not EMULATED_ONLY.match(line)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True, help="the tools' folder")
    parser.add_argument("--manifest", type=Path, required=True)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        image = Path(work) / "demo.efi"
        subprocess.run([args.bin / "quillmark-image", "build", args.manifest, "-o", image,
                        "--board", "qemu-virt"], check=True, timeout=60)
        simulated = subprocess.run([args.bin / "quillmark-image", "simulate", image],
                                   capture_output=True, text=True, timeout=60)
        emulated = subprocess.run([args.bin / "quillmark-qemu", image, "--board", "qemu-virt",
                                   "--firmware", "edk2"], capture_output=True, text=True,
                                  errors="replace", timeout=args.timeout)
    sys.stdout.write(simulated.stdout)
    if simulated.returncode != 0 or emulated.returncode != 0:
        sys.stdout.write(emulated.stdout + emulated.stderr + simulated.stderr)
        print("FAIL: the simulation or the boot did not reach the kernel", file=sys.stderr)
        return 1
    ours, theirs = loader_lines(simulated.stdout), loader_lines(emulated.stdout)
    if ours != theirs:
        for n, (a, b) in enumerate(zip(ours + [""] * len(theirs), theirs + [""] * len(ours))):
            if a != b:
                print(f"FAIL: line {n}: simulated {a!r}, emulated {b!r}", file=sys.stderr)
                break
        return 1
    print(f"the {len(ours)} lines agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
