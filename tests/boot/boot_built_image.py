#!/usr/bin/env python3
"""Builds a boot image with quillmark-image from a manifest, checks that `list` finds every
module intact, and boots the file on QEMU's virt machine under EDK2: the firmware must accept
the extended PE image and start the loader."""
import argparse
import os
import subprocess
import sys
import tempfile

from boot_uefi_virt import boot, missing_in_order, report_missing

MANIFEST = """\
cmdline -modaddr 0x01100000
kernel kernel.bin -v
attr nodes 0
veltor pager.bin
roottask root.bin
module blob.bin
imageattr purpose boot-test
"""

# Sizes around page boundaries, so that the payload spans several pages.
FILES = {"kernel.bin": 4095, "pager.bin": 4096, "root.bin": 4097, "blob.bin": 70000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        for name, size in FILES.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(bytes((i * 7 + size) & 0xff for i in range(size)))
        with open(os.path.join(work, "m.txt"), "w") as f:
            f.write(MANIFEST)
        image = os.path.join(work, "image.efi")
        # The modules are stand-ins: the loader for no board stops before it reads them.
        subprocess.run([args.tool, "build", os.path.join(work, "m.txt"), "-o", image,
                        "--loader", args.loader, "--force"], check=True, timeout=60)
        listing = subprocess.run([args.tool, "list", image], capture_output=True, text=True,
                                 timeout=60)
        sys.stdout.write(listing.stdout)
        # The module lines begin with their index, behind the board and command line lines.
        lines = [line for line in listing.stdout.splitlines() if line[:1].isdigit()]
        if listing.returncode != 0 or len(lines) != len(FILES) or \
                not all(line.endswith(" ok") for line in lines):
            print("FAIL: the listing does not show every module ok", file=sys.stderr)
            return 1

        console = boot(image, args.expect[-1], args.timeout)
    sys.stdout.write(console)
    return report_missing(missing_in_order(console, args.expect))


if __name__ == "__main__":
    sys.exit(main())
