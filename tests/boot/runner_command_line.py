#!/usr/bin/env python3
"""The runner's command line as a user meets it: help and version, refusals that name the
fault (an image built for another board among them), QEMU options passed through, QEMU failing
to start, a loader that stops at a fatal error with nobody to answer, and keys typed on a
terminal reaching the loader. Each row of CASES is one run of quillmark-qemu; on a `pty`, the
rows of BY_HAND answer the loader's prompts by hand."""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import verdict
from tree import BIN, FIXTURES, ROOT

RUNNER = BIN / "quillmark-qemu"
TOOL = BIN / "quillmark-image"

DEMO = f"kernel {FIXTURES / 'kernel.elf'}\nveltor {FIXTURES / 'veltor.elf'}\nroottask {FIXTURES / 'roottask.elf'}\n"
# The images the rows boot, by name: the manifest and the board.
IMAGES = {
    "demo": (DEMO, "zynqmp"),
    "demo_virt": (DEMO, "qemu-virt"),
    "no_kernel": (f"veltor {FIXTURES / 'veltor.elf'}\n", "zynqmp"),
    "wait": ("cmdline -wait\n" + DEMO, "zynqmp"),
}

# (arguments, with {name} for an image of IMAGES; status; stream; pattern).
CASES = [
    (["--help"], 0, "stdout", r"usage: quillmark-qemu IMAGE \[OPTION\]\.\.\. \[-- QEMU-OPTION\.\.\.\]"),
    (["-h"], 0, "stdout", r"120 +the loader stopped at a fatal error"),
    (["--version"], 0, "stdout", r"^quillmark-qemu #\d+ \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d UTC \d{4}$"),
    (["{demo}", "--frob"], 2, "stderr", r"unrecognized arguments: --frob \(see quillmark-qemu --help\)"),
    (["{demo}", "--board", "pc"], 2, "stderr", r"invalid choice: 'pc' \(choose from 'qemu-virt', 'zynqmp'\)"),
    (["{demo}", "--timeout", "0"], 2, "stderr", r"--timeout: must be more than 0 seconds, not 0"),
    (["{demo}", "--timeout", "-5"], 2, "stderr", r"--timeout: must be more than 0 seconds, not -5"),
    (["{demo}", "--timeout", "soon"], 2, "stderr", r"--timeout: must be more than 0 seconds, not soon"),
    (["{demo_virt}", "--board", "qemu-virt", "--ram", "64"], 2, "stderr", r"--ram 64: the firmware needs at least 128 MiB"),
    (["{demo}", "--board", "zynqmp", "--ram", "0"], 2, "stderr", r"--ram"),
    ([str(ROOT / "no-such.efi")], 2, "stderr", r"no image .*no-such\.efi"),
    (["{demo}", "--board", "qemu-virt"], 2, "stderr", r"demo\.efi carries the loader for zynqmp; boot it with --board zynqmp"),
    (["{demo_virt}", "--board", "qemu-virt", "--print-command", "--", "-no-such-option"], 125, "stderr",
     r"(?s)quillmark-qemu: qemu-system-aarch64 .*-M virt .* -no-such-option\n.*"
     r"-no-such-option: invalid option.*QEMU ended with status 1 before the machine started"),
    (["{demo}", "--tpm"], 2, "stderr", r"--firmware, --display, --secure-boot and --tpm are for --board qemu-virt"),
    (["{demo_virt}", "--board", "qemu-virt", "--tpm", "--gdb"], 2, "stderr", r"--tpm and --gdb exclude each other"),
    (["{demo_virt}", "--board", "qemu-virt", "--cert", str(FIXTURES / "demo.manifest")], 2, "stderr",
     r"--cert is for --secure-boot"),
    (["{demo_virt}", "--board", "qemu-virt", "--secure-boot", "--cert", str(FIXTURES / "demo.manifest")], 2,
     "stderr", r"--cert .*demo\.manifest: no PEM certificate"),
    # The loader's fatal prompt ends the run at once, long before the time-out.
    (["{no_kernel}", "--timeout", "100"], 120, "stdout", r"(?s)No kernel module available\r\n.*Key press reboots\.\.\."),
]


def run_case(args, images):
    done = subprocess.run([RUNNER, *(a.format(**images) for a in args)], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=150)
    return done.returncode, {"stdout": done.stdout.decode("utf-8", "replace"),
                             "stderr": done.stderr.decode("utf-8", "replace")}


# Prompts a person answers at a terminal: the image, the prompt, the status and what follows.
BY_HAND = [
    ("wait", b"waiting for key input to continue...", 0, "    ...going on.\r\n"),
    # With someone at the terminal the fatal prompt does not end the run: the key resets.
    ("no_kernel", b"Key press reboots...", 3, "Rebooting.\r\n"),
]


def typed_by_hand(image, prompt):
    """Boots the image with a terminal on standard input and presses a key at the prompt, as a
    person would; the status and the console."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([RUNNER, image, "--timeout", "100"], stdin=slave,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    os.close(slave)
    console, typed = b"", False
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 1)
        if ready:
            data = os.read(proc.stdout.fileno(), 65536)
            if not data:
                break
            console += data
        if not typed and prompt in console:
            os.write(master, b"x")
            typed = True
    status = proc.wait(30)
    os.close(master)
    return status, console.decode("utf-8", "replace")


def main():
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        images = {}
        for name, (text, board) in IMAGES.items():
            manifest = Path(tmp) / f"{name}.manifest"
            manifest.write_text(text)
            images[name] = str(Path(tmp) / f"{name}.efi")
            # --force: some of these images are there for the loader to refuse.
            subprocess.run([TOOL, "build", manifest, "-o", images[name], "--board", board, "--force"],
                           check=True)
        for args, status, stream, pattern in CASES:
            got, streams = run_case(args, images)
            if got != status or not re.search(pattern, streams[stream], re.MULTILINE):
                problems.append(f"quillmark-qemu {' '.join(args)}: status {got} (expected {status}), "
                                f"{stream} does not match {pattern!r}:\n{streams[stream]}{streams['stderr']}")
        for name, prompt, expected, after in BY_HAND:
            status, console = typed_by_hand(images[name], prompt)
            if status != expected or after not in console[console.find(prompt.decode()):]:
                problems.append(f"a key typed on the terminal did not answer {prompt.decode()!r}: "
                                f"status {status}, expected {expected}\n{console}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
