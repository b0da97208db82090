#!/usr/bin/env python3
"""Measured boot end to end on QEMU's virt machine under EDK2 with a software TPM
(quillmark-qemu --tpm): for the demo image, one that differs from it in one byte of one
module, and one that differs only in a module's command line, the PCR the loader extends holds
after the boot what `quillmark-image pcr` predicted from the file, the three values differ, and
the firmware's event log holds the loader's events as predicted, every module with its command
line. A run that ends in a reset (no kernel, the loader's fatal stop answered) still shows the
events the loader logged before it stopped: the runner reads them while the machine waits. A run
without --tpm boots as before and says that nothing was measured."""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from tree import BIN, FIXTURES

PCR_LINE = re.compile(r"^TPM: PCR 9 sha256 ([0-9a-f]{64})$", re.MULTILINE)
EVENT_LINE = re.compile(r"^TPM: event PCR 9 type 0xd sha256 ([0-9a-f]{64}) (.*)$", re.MULTILINE)


def manifest(greeting, greeting_args, kernel=True):
    return "\n".join([
        "cmdline -modaddr 0x01100000",
        *([f"kernel {FIXTURES / 'kernel.elf'} -esc -utest_opts=demo"] if kernel else []),
        f"veltor {FIXTURES / 'veltor.elf'}",
        f"roottask {FIXTURES / 'roottask.elf'} --verbose",
        f"module {greeting} {greeting_args}".rstrip(),
        f"module {FIXTURES / 'primes.txt'} first=2 last=97",
    ]) + "\n"


def build(tmp, name, text, *options):
    (tmp / f"{name}.manifest").write_text(text)
    image = tmp / f"{name}.efi"
    subprocess.run([BIN / "quillmark-image", "build", tmp / f"{name}.manifest", "-o", image,
                    "--board", "qemu-virt", *options], check=True, capture_output=True)
    return image


def predicted(image):
    out = subprocess.run([BIN / "quillmark-image", "pcr", image], check=True, capture_output=True,
                         text=True).stdout
    events = re.findall(r"^event ([0-9a-f]{64}) (.*)$", out, re.MULTILINE)
    return re.search(r"^pcr 9 sha256 ([0-9a-f]{64})$", out, re.MULTILINE).group(1), events


def boot(image, *options):
    done = subprocess.run([BIN / "quillmark-qemu", image, "--board", "qemu-virt", *options, "--timeout", "100"],
                          stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def main():
    problems = []
    with tempfile.TemporaryDirectory() as name:
        tmp = Path(name)
        greeting = (FIXTURES / "greeting.txt").read_bytes()
        changed = tmp / "greeting.txt"
        changed.write_bytes(greeting[:-1] + bytes([greeting[-1] ^ 1]))
        images = {
            "demo": build(tmp, "demo", manifest(FIXTURES / "greeting.txt", "lang=en")),
            "one module byte changed": build(tmp, "byte", manifest(changed, "lang=en")),
            "one command line changed": build(tmp, "cmdline", manifest(FIXTURES / "greeting.txt", "lang=de")),
        }
        measured = {}
        for what, image in images.items():
            pcr, events = predicted(image)
            status, console, errors = boot(image, "--tpm")
            found = PCR_LINE.findall(console)
            logged = EVENT_LINE.findall(console)
            if status != 0 or "TK: result PASS" not in console:
                problems.append(f"{what}: status {status}\n{console}{errors}")
            if found != [pcr]:
                problems.append(f"{what}: PCR 9 {found}, predicted {pcr}\n{console}{errors}")
            if logged != events or len(events) != 11:
                problems.append(f"{what}: the log holds {logged}, predicted {events}")
            measured[what] = found[0] if found else None
        if len(set(measured.values())) != len(measured):
            problems.append(f"images that differ gave the same PCR 9: {measured}")

        no_kernel = build(tmp, "no-kernel", manifest(FIXTURES / "greeting.txt", "lang=en", kernel=False), "--force")
        _, events = predicted(no_kernel)
        status, console, errors = boot(no_kernel, "--tpm", "--answer", "Key press reboots...=r")
        if status != 3 or EVENT_LINE.findall(console) != events or not events:
            problems.append(f"reset after the fatal stop: status {status}, the log holds "
                            f"{EVENT_LINE.findall(console)}, predicted {events}\n{errors}")

        status, console, errors = boot(images["demo"])
        if status != 0 or "  No TPM: the boot image is not measured" not in console or "TPM: PCR" in console:
            problems.append(f"without --tpm: status {status}\n{console}{errors}")
        status, _, errors = boot(images["demo"], "--tpm", "--firmware", "u-boot")
        if status != 2 or "--tpm needs --firmware edk2" not in errors:
            problems.append(f"--tpm under U-Boot: status {status}, {errors}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
