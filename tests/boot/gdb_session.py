#!/usr/bin/env python3
"""Debugging the loader as the runner tells a user to: `quillmark-qemu --gdb` starts the machine
halted and prints the gdb-multiarch command; that command, driven in batch mode, stops in
`startup` with its source line, on each board and on the ZynqMP's two firmwares."""
import re
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import verdict
from tree import BIN, FIXTURES, ROOT

GDB_HINT = re.compile(r"the machine waits for: (gdb-multiarch .*)$", re.MULTILINE)
STOPPED = re.compile(r"Breakpoint 1, startup \(cmdline=.*\) at server/src/startup\.cc:(\d+)\n(\d+)\t.*\S")


def free_port():
    with socket.socket() as s:
        s.bind(("localhost", 0))
        return s.getsockname()[1]


def session(board, firmware, image):
    """gdb's output, or a problem."""
    runner = subprocess.Popen([BIN / "quillmark-qemu", image, "--board", board, *firmware, "--gdb",
                               "--gdb-port", str(free_port()), "--timeout", "200"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    try:
        notes, deadline = "", time.monotonic() + 120
        while not GDB_HINT.search(notes) and time.monotonic() < deadline:
            line = runner.stderr.readline()
            if not line:
                return f"the runner printed no gdb command:\n{notes}"
            notes += line
        command = GDB_HINT.search(notes)
        if not command:
            return f"the runner printed no gdb command in time:\n{notes}"
        # The runner's command as a shell would take it, then the session's steps.
        gdb = subprocess.run(["sh", "-c", command.group(1) + ' -batch -ex "break startup" -ex continue'],
                             cwd=ROOT, capture_output=True, text=True, timeout=120)
        return gdb.stdout + gdb.stderr
    finally:
        # SIGTERM, not SIGKILL: the runner then ends QEMU and removes its scratch directory.
        runner.terminate()
        try:
            runner.wait(timeout=30)
        except subprocess.TimeoutExpired:
            runner.kill()
            runner.wait()


def main():
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for board, firmware in (("zynqmp", []), ("zynqmp", ["--firmware", "u-boot"]),
                                ("qemu-virt", [])):
            image = Path(tmp) / f"demo-{board}.efi"
            subprocess.run([BIN / "quillmark-image", "build", FIXTURES / "demo.manifest", "-o", image,
                            "--board", board], check=True)
            output = session(board, firmware, image)
            stop = STOPPED.search(output)
            if not stop or stop.group(1) != stop.group(2):
                problems.append(f"{board} {' '.join(firmware)}: gdb did not stop in startup at a "
                                f"source line:\n{output}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
