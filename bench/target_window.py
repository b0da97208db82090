#!/usr/bin/env python3
"""The loader's target window counted in guest instructions, on the emulated ZynqMP under the
test firmware and on the virt machine under EDK2: from the loader's entry to the kernel's first
instruction, against a plain 64-byte copy loop over as many bytes as the loader copies (the
modules it moves and the segments it loads), counted the same way.

    target_window.py PLUGIN.so

PLUGIN.so is bench/insn_window.c built against QEMU's plugin header. Each image is booted once
without the counter, for the addresses (where the firmware placed the loader, where the kernel
is entered, which modules moved), and once with it. The test firmware says where it placed the
image; on the virt machine the runner's own search for the debugger finds it. The copy loop's
count depends on the byte count alone, so it runs on the ZynqMP for both."""
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import qemu_alone

ROOT = qemu_alone.ROOT

BIN = ROOT / "build" / "bin"
RUNNER = BIN / "quillmark-qemu"
FIXTURES = ROOT / "build" / "fixtures"
COPY_LOOP_ELF = ROOT / "build" / "aarch64" / "tests" / "memory_routines" / "copy-loop.so"
RAM_MIB = 512
BULK_MIB = 64


def fail(message):
    sys.exit(f"target window bench: {message}")


def boot(image, board="zynqmp", plugin=None, start=0, end=0):
    """The runner's transcript of one boot and, with the plugin, the count it logged."""
    command = [str(RUNNER), str(image), "--board", board, "--ram", str(RAM_MIB), "--timeout", "300"]
    with tempfile.TemporaryDirectory() as scratch:
        log = Path(scratch) / "plugin.log"
        if plugin:
            command += ["--", "-plugin", f"{plugin},start={start:#x},end={end:#x}", "-d", "plugin",
                        "-D", str(log)]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace", check=False)
        counted = log.read_text() if plugin and log.exists() else ""
    return run.returncode, run.stdout, counted


def count_of(log):
    found = re.search(r"^insn-window: (\d+) instructions", log, re.M)
    if not found:
        fail(f"the counter's window did not close: {log.strip() or 'no output'}")
    return int(found.group(1))


def image_base(transcript):
    found = re.search(r"^FW: image (0x[0-9a-f]+)-", transcript, re.M)
    if not found:
        fail("the test firmware did not say where it placed the image")
    return int(found.group(1), 16)


def pe_entry(path):
    """The PE file's entry point, relative to where it is placed."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{path} is no PE file")
    return struct.unpack_from("<I", data, pe + 24 + 16)[0]


def loaded_bytes(path):
    """What the loader copies of an ELF64 binary: the file bytes of every loadable segment that
    has memory."""
    data = path.read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        fail(f"{path} is no little-endian ELF64 file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    total = 0
    for i in range(phnum):
        p_type, _, _, _, _, p_filesz, p_memsz = struct.unpack_from("<IIQQQQQ", data, phoff + i * phentsize)
        if p_type == 1 and p_memsz:
            total += p_filesz
    return total


def symbol(elf, name):
    out = subprocess.run(["aarch64-linux-gnu-nm", str(elf)], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    fail(f"{elf} has no symbol {name}")


def copy_loop_instructions(plugin, count, scratch):
    """The instructions of the reference copy loop over `count` bytes, rounded up to 64."""
    image = qemu_alone.with_count(FIXTURES / "copy-loop.efi", b"copy-loop bytes\0", count,
                                  scratch / "copy-loop.efi")
    status, transcript, _ = boot(image)
    if status != 114 or "FW: image returned status 0x0" not in transcript:
        fail(f"the copy loop did not return (runner status {status}):\n{transcript}")
    base = image_base(transcript)
    _, _, log = boot(image, "zynqmp", plugin, base + symbol(COPY_LOOP_ELF, "copy_loop"),
                     base + symbol(COPY_LOOP_ELF, "copy_loop_end"))
    return count_of(log)


def loader_base(board, image, transcript, runner, scratch):
    """Where the firmware placed the loader's image."""
    if board == "zynqmp":
        return image_base(transcript)
    # The search for the debugger reads the RAM, which only a debugged run keeps in a file.
    opts = runner.parse_args([str(image), "--board", board, "--ram", str(RAM_MIB), "--gdb"])
    with tempfile.TemporaryDirectory() as directory:
        base = runner.locate_image(opts, runner.default_firmware_dir(), Path(directory) / "locate")
    if base is None:
        fail(f"the loader's image was not found in the RAM of {board}")
    return base


def window(plugin, board, manifest, binaries, runner, scratch):
    """The loader's window for the image built from `manifest`, and the bytes it copies."""
    image = scratch / "window.efi"
    subprocess.run([str(BIN / "quillmark-image"), "build", str(manifest), "-o", str(image), "--board",
                    board, "--force"], stdout=subprocess.DEVNULL, check=True)
    status, transcript, _ = boot(image, board)
    entered = re.search(r"^  Starting kernel .* at ([0-9a-f]+)\r?$", transcript, re.M)
    if status != 0 or not entered:
        fail(f"the boot did not reach the kernel (runner status {status}):\n{transcript}")
    start = loader_base(board, image, transcript, runner, scratch) + pe_entry(image)
    end = int(entered.group(1), 16)
    moved = sum(int(n) for n in re.findall(r"^  moving module \d+ .*\[(\d+)\]\r?$", transcript, re.M))
    segments = sum(loaded_bytes(b) for b in binaries)
    _, again, log = boot(image, board, plugin, start, end)
    if entered.group(0) not in again:
        fail("the counted boot entered the kernel elsewhere")
    return count_of(log), moved, segments


def main():
    if len(sys.argv) != 2:
        fail("usage: target_window.py PLUGIN.so")
    plugin = Path(sys.argv[1]).resolve()
    binaries = [FIXTURES / name for name in ("kernel.elf", "veltor.elf", "roottask.elf")]
    print("Target window (zynqmp: test firmware, qemu-virt: EDK2): instructions from the loader's "
          "entry to the kernel's first, against a plain 64-byte ldp/stp copy loop over the bytes "
          "the loader copies (modules moved, segments loaded)")
    with tempfile.TemporaryDirectory() as directory:
        scratch = Path(directory)
        bulk = scratch / "bulk.bin"
        with bulk.open("wb") as f:
            f.write(bytes(range(256)) * (BULK_MIB << 12))
        head = (f"kernel {binaries[0]} -tbuf_entries=128\nveltor {binaries[1]}\n"
                f"roottask {binaries[2]}\nmodule {bulk}\n")
        verified, unverified = scratch / "bulk.manifest", scratch / "noverify.manifest"
        verified.write_text(f"cmdline -modaddr 0x01100000\n{head}")
        unverified.write_text(f"cmdline -modaddr 0x01100000 -noverify\n{head}")
        cases = [("demo image", FIXTURES / "demo.manifest"), (f"+ {BULK_MIB} MiB module", verified),
                 (f"+ {BULK_MIB} MiB, -noverify", unverified)]
        runner = qemu_alone.runner_module()
        copy_loops = {}
        for board in ("zynqmp", "qemu-virt"):
            for name, manifest in cases:
                instructions, moved, segments = window(plugin, board, manifest, binaries, runner, scratch)
                copied = moved + segments
                if copied not in copy_loops:
                    copy_loops[copied] = copy_loop_instructions(plugin, copied, scratch)
                reference = copy_loops[copied]
                print(f"  {board:<9} {name:<22} window {instructions / 1e6:9.3f} M | copies "
                      f"{copied / 2**20:8.3f} MiB (modules {moved / 2**20:.3f}, segments "
                      f"{segments / 2**20:.3f}) | copy loop {reference / 1e6:8.3f} M | ratio "
                      f"{instructions / reference:7.2f}")


if __name__ == "__main__":
    main()
