#!/usr/bin/env python3
"""The runner's command line as a user meets it: help and version, refusals that name the
fault (an image built for another board among them), QEMU options passed through, QEMU failing
to start, the board taken from the image, a kernel of one's own judged by --expect and --fail,
every early end (the loader's fatal prompt or its wait for a key with nobody to answer, the
firmware rejecting the image or taking an exception) ended at once with its own status, a
picture that cannot be written, SIGTERM, and keys typed on a terminal reaching the loader. Each
row of CASES is one run of quillmark-qemu; on a `pty`, the rows of BY_HAND answer the loader's
prompts by hand."""
import os
import pty
import re
import select
import signal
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
OWN = (ROOT / "build" / "examples" / "own-kernel" / "own-kernel.manifest").read_text().replace(
    "kernel.elf", str(ROOT / "build" / "examples" / "own-kernel" / "kernel.elf")).replace(
    " pager.elf", f" {ROOT / 'build' / 'examples' / 'own-kernel' / 'pager.elf'}").replace(
    " roottask.elf", f" {ROOT / 'build' / 'examples' / 'own-kernel' / 'roottask.elf'}")
# The loader's own fatal prompt, in the command lines the test kernel prints once it runs.
PROMPT_IN_CMDLINES = (f"kernel {FIXTURES / 'kernel.elf'} -esc Key press reboots...\n"
                      f"veltor {FIXTURES / 'veltor.elf'}\nroottask {FIXTURES / 'roottask.elf'}\n"
                      f"module {FIXTURES / 'greeting.txt'} \x1b[1mKey press reboots...\x1b[m\n")
# The images the rows boot, by name: the manifest and the board.
IMAGES = {
    "demo": (DEMO, "zynqmp"),
    "demo_virt": (DEMO, "qemu-virt"),
    "no_kernel": (f"veltor {FIXTURES / 'veltor.elf'}\n", "zynqmp"),
    "wait": ("cmdline -wait\n" + DEMO, "zynqmp"),
    "prompt_in_cmdlines": (PROMPT_IN_CMDLINES, "zynqmp"),
    "own": (OWN, "zynqmp"),
    "own_virt": (OWN, "qemu-virt"),
}
# Files the firmware of the virt machine cannot start: a text, and an application that faults.
NO_IMAGE = "not an EFI application\n"
EXCEPTION_PROBE = str(FIXTURES / "exception-probe.efi")

VERSION_LINE = r"{} #\d+ \w{{3}} \w{{3}} [ \d]\d \d\d:\d\d:\d\d UTC \d{{4}}\n"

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
    # TF-A and U-Boot on the ZynqMP: what --help says of them, and what they cannot do.
    (["--help"], 0, "stdout", r"zynqmp:\s+u-boot\s+for\s+TF-A\s+and\s+U-Boot"),
    (["--help"], 0, "stdout", r"122 +the loader asked for a reset"),
    (["{demo}", "--firmware", "u-boot", "--ram", "512"], 2, "stderr",
     r"--ram with --firmware u-boot takes one of 1024, 2048"),
    (["{demo}", "--firmware", "u-boot", "--placement", "high"], 2, "stderr",
     r"--placement and --no-acpi do not apply to --firmware u-boot"),
    (["{demo}", "--firmware", "edk2"], 2, "stderr",
     r"--firmware edk2, --display, --secure-boot and --tpm are for --board qemu-virt"),
    (["{demo}", "--board", "qemu-virt"], 2, "stderr", r"demo\.efi carries the loader for zynqmp; boot it with --board zynqmp"),
    (["{demo_virt}", "--board", "qemu-virt", "--print-command", "--", "-no-such-option"], 125, "stderr",
     r"(?s)quillmark-qemu: qemu-system-aarch64 .*-M virt .* -no-such-option\n.*"
     r"-no-such-option: invalid option.*QEMU ended with status 1 before the machine started"),
    (["{demo}", "--tpm"], 2, "stderr", r"--firmware edk2, --display, --secure-boot and --tpm are for --board qemu-virt"),
    (["{demo_virt}", "--board", "qemu-virt", "--tpm", "--gdb"], 2, "stderr", r"--tpm and --gdb exclude each other"),
    (["{demo_virt}", "--board", "qemu-virt", "--cert", str(FIXTURES / "demo.manifest")], 2, "stderr",
     r"--cert is for --secure-boot"),
    (["{demo_virt}", "--board", "qemu-virt", "--secure-boot", "--cert", str(FIXTURES / "demo.manifest")], 2,
     "stderr", r"--cert .*demo\.manifest: no PEM certificate"),
    # The loader's fatal prompt ends the run at once, long before the time-out; the same words
    # in what the kernel prints do not.
    (["{no_kernel}", "--timeout", "100"], 120, "stdout", r"(?s)No kernel module available\r\n.*Key press reboots\.\.\."),
    (["{prompt_in_cmdlines}", "--timeout", "100"], 0, "stdout", r"(?s)cmdline=\".*Key press reboots.*TK: result PASS"),
    # Without --board, the image's board, named first.
    (["{demo_virt}", "--timeout", "100"], 0, "stderr",
     r"\Aquillmark-qemu: booting \S+demo_virt\.efi on qemu-virt, the board of the image's loader\n"),
    # A kernel of one's own: --expect ends the run as soon as every text has appeared in order,
    # --fail as soon as one has.
    (["{own}", "--expect", "own kernel: hello from zynqmp", "--expect", "own kernel: done", "--timeout", "100"], 0,
     "stderr", r"\Aquillmark-qemu: booting \S+own\.efi on zynqmp, .*\n.*every expected text appeared"),
    (["{own_virt}", "--expect", "own kernel: hello from qemu-virt at EL1", "--timeout", "100"], 0, "stdout",
     r"Starting kernel kernel at "),
    (["{own}", "--expect", "own kernel: done", "--expect", "own kernel: hello", "--timeout", "2"], 124, "stderr",
     r"time-out after 2 s"),
    (["{own}", "--fail", "options flags", "--expect", "own kernel: done", "--timeout", "100"], 119, "stderr",
     r"'options flags' appeared"),
    (["{demo}", "--expect", "no such line", "--timeout", "100"], 1, "stderr",
     r"QEMU ended with status 0 but without \"no such line\""),
    # The run passed, but the picture could not be written.
    (["{own}", "--expect", "own kernel: done", "--map", "/nonexistent/own.svg", "--timeout", "100"], 111, "stderr",
     r"no map drawn in /nonexistent/own\.svg"),
    # Nobody can press the key the loader waits for.
    (["{wait}", "--timeout", "100"], 118, "stderr", r"the loader waits for a key \(\"-wait\"\) and no one can press it"),
    # The firmware cannot start a file, or takes an exception in it.
    (["{no_image}", "--board", "qemu-virt", "--timeout", "100"], 110, "stderr",
     r"the firmware could not load or start the image: Not Found"),
    ([EXCEPTION_PROBE, "--board", "qemu-virt", "--timeout", "100"], 123, "stderr",
     r"the firmware reports: Synchronous Exception at 0x[0-9A-F]+\n"),
]


def run_case(args, images):
    started = time.monotonic()
    done = subprocess.run([RUNNER, *(a.format(**images) for a in args)], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=150)
    return done.returncode, time.monotonic() - started, {"stdout": done.stdout.decode("utf-8", "replace"),
                                                         "stderr": done.stderr.decode("utf-8", "replace")}


def terminated(image):
    """The runner's status when SIGTERM reaches it in the middle of a run, and its output."""
    proc = subprocess.Popen([RUNNER, image, "--timeout", "100"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    console = b""
    while b"own kernel: done" not in console:
        data = os.read(proc.stdout.fileno(), 65536)
        if not data:
            break
        console += data
    proc.send_signal(signal.SIGTERM)
    return proc.wait(30), console.decode("utf-8", "replace")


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
        images["no_image"] = str(Path(tmp) / "notes.efi")
        Path(images["no_image"]).write_text(NO_IMAGE)
        for args, status, stream, pattern in CASES:
            got, seconds, streams = run_case(args, images)
            if got != status or not re.search(pattern, streams[stream], re.MULTILINE):
                problems.append(f"quillmark-qemu {' '.join(args)}: status {got} (expected {status}), "
                                f"{stream} does not match {pattern!r}:\n{streams[stream]}{streams['stderr']}")
            # Every early end is recognised as it happens, not by the time-out.
            elif got not in (0, 124) and "--timeout" in args and seconds > 60:
                problems.append(f"quillmark-qemu {' '.join(args)}: status {got} only after {seconds:.0f} s")
        # Every tool's version: one line, its name, the build's number and date.
        for tool in ("quillmark-image", "quillmark-qemu", "quillmark-sign", "quillmark-map"):
            done = subprocess.run([BIN / tool, "--version"], capture_output=True, text=True)
            if done.returncode != 0 or not re.fullmatch(VERSION_LINE.format(tool), done.stdout):
                problems.append(f"{tool} --version: status {done.returncode}, {done.stdout!r}{done.stderr}")
        status, console = terminated(images["own"])
        if status != 143:
            problems.append(f"SIGTERM during a run: status {status}, expected 143\n{console}")
        for name, prompt, expected, after in BY_HAND:
            status, console = typed_by_hand(images[name], prompt)
            if status != expected or after not in console[console.find(prompt.decode()):]:
                problems.append(f"a key typed on the terminal did not answer {prompt.decode()!r}: "
                                f"status {status}, expected {expected}\n{console}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
