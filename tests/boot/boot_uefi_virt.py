#!/usr/bin/env python3
"""Boots a loader .efi on QEMU's virt machine under real UEFI firmware (EDK2) and checks that
the given texts appear on the console, in order. Every run is bounded and its QEMU stopped."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

EDK2 = "/usr/share/AAVMF/AAVMF_CODE.fd"


def boot(efi, until, timeout):
    with tempfile.TemporaryDirectory() as esp:
        os.makedirs(os.path.join(esp, "EFI", "BOOT"))
        shutil.copy(efi, os.path.join(esp, "EFI", "BOOT", "BOOTAA64.EFI"))
        cmd = ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "512",
               "-nographic", "-net", "none", "-monitor", "none", "-serial", "stdio",
               "-drive", f"if=pflash,format=raw,readonly=on,file={EDK2}",
               # As the runner does: the boot manager boots at once, without its countdown.
               "-boot", "menu=on,splash-time=0",
               "-drive", f"format=raw,file=fat:rw:{esp}"]
        qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        os.set_blocking(qemu.stdout.fileno(), False)
        seen = b""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline and until.encode() not in seen:
                chunk = qemu.stdout.read()
                if chunk:
                    seen += chunk
                elif qemu.poll() is not None:
                    break
                else:
                    time.sleep(0.05)
        finally:
            qemu.kill()
            qemu.wait()
        return seen.decode("utf-8", "replace")


def missing_in_order(console, texts):
    """The texts that do not appear on the console, each searched behind the previous one."""
    missing, position = [], 0
    for text in texts:
        found = console.find(text, position)
        if found < 0:
            missing.append(text)
        else:
            position = found + len(text)
    return missing


def report_missing(missing):
    for text in missing:
        print(f"\nFAIL: {text!r} not on the console", file=sys.stderr)
    return 1 if missing else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("efi")
    parser.add_argument("--expect", action="append", default=[],
                        help="a text that must appear, after the previous one")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    console = boot(args.efi, args.expect[-1], args.timeout)
    sys.stdout.write(console)
    return report_missing(missing_in_order(console, args.expect))


if __name__ == "__main__":
    sys.exit(main())
