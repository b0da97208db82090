#!/usr/bin/env python3
"""Runs the test kernel in QEMU without the loader: this script makes the loader's hand-over
itself (segments copied to RAM at an offset, KIP, options record and MBI filled in) and checks
the report. It shows that the programs run away from their link addresses, with either UART
driver, and that the report comes out whole.
Usage: qemu_smoke.py FIXTURE_DIR [KERNEL.elf] [--board qemu-virt|zynqmp] [--el2] [--show]"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Per board: the QEMU machine, its RAM, and the UART description its loader board gives
# (clock, baud, irq, shift, access, base).
BOARDS = {
    "qemu-virt": ("virt", 0x40000000, 128 << 20, (24000000, 115200, 33, 0, 2, 0x09000000)),
    "zynqmp": ("xlnx-zcu102", 0, 2048 << 20, (99648000, 115200, 53, 0, 2, 0xff000000)),
}
OFFSET = 0x40000000  # every binary is moved by this much
MBI_ADDR = OFFSET + 0x00900000
MODULES_ADDR = OFFSET + 0x00a00000
STUB_ADDR = OFFSET + 0x00f00000
# The loader leaves the Cadence UART with its transmitter on, which QEMU needs before it shows a
# character: "mov x0, #0xff000000; mov w1, #0x14; str w1, [x0]; ldr x2, 1f; br x2; 1: .quad".
CADENCE_ENABLE = struct.pack("<5I", 0xd2bfe000, 0x52800281, 0xb9000001, 0x58000042, 0xd61f0040)


def segments(elf):
    (phoff,) = struct.unpack_from("<Q", elf, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    for i in range(phnum):
        yield struct.unpack_from("<IIQQQQQQ", elf, phoff + i * phentsize)


def segment_address(elf, kind):
    return next((s[4] for s in segments(elf) if s[0] == kind), None)


class Memory:
    def __init__(self, base, size):
        self.base, self.data = base, bytearray(size)

    def write(self, address, data):
        self.data[address - self.base:address - self.base + len(data)] = data

    def read32(self, address):
        return struct.unpack_from("<I", self.data, address - self.base)[0]

    def load(self, elf):
        for p_type, _, p_offset, _, p_paddr, p_filesz, p_memsz, _ in segments(elf):
            if p_type == 1:
                self.write(p_paddr + OFFSET, elf[p_offset:p_offset + p_filesz])
                self.write(p_paddr + OFFSET + p_filesz, bytes(p_memsz - p_filesz))
        return struct.unpack_from("<Q", elf, 0x18)[0] + OFFSET


def hand_over(mem, modules, board):
    """Does what the loader does before the jump; returns the kernel entry and the lines that
    the report must contain."""
    _, ram_base, ram_size, uart = BOARDS[board]
    kernel = modules[0][0]
    entries = [mem.load(data) for data, _, _ in modules[:3]]

    records, strings, place, expected = b"", b"", MODULES_ADDR, []
    string_area = MBI_ADDR + 48 + 32 * len(modules)
    for i, (data, module_type, cmdline) in enumerate(modules):
        mem.write(place, data)
        records += struct.pack("<QQQQ", module_type, place, place + len(data),
                               string_area + len(strings))
        text = cmdline.encode() + b"\0"
        strings += text + bytes(-len(text) % 8)
        expected.append(f"TK: mod {i} type={module_type} start={place:#x} "
                        f"end={place + len(data):#x} crc32={zlib.crc32(data):08x} "
                        f"cmdline=\"{cmdline}\"")
        place = (place + len(data) + 0xfff) & ~0xfff
    mem.write(MBI_ADDR, struct.pack("<QQQII", 0, 0, MBI_ADDR + 48, len(modules), 0) +
              bytes(16) + records + strings)

    kip_link = segment_address(kernel, 0x10)
    kip = (0x00200000 if kip_link is None else kip_link) + OFFSET
    opts_link = segment_address(kernel, 0x11)
    opts = kip + 0x1000 if opts_link is None else opts_link + OFFSET
    mem.write(kip + 72, struct.pack("<Q", entries[1]))
    mem.write(kip + 136, struct.pack("<Q", entries[2]))
    mem.write(kip + 448, struct.pack("<Q", MBI_ADDR))
    mem.write(kip + 480, board.encode().ljust(16, b"\0"))
    descriptors = [(ram_base | 1, ram_base + ram_size - 1), (MBI_ADDR | 0x17e, (place - 1) | 0x3ff)]
    mem.write(kip + mem.read32(kip + 172), b"".join(struct.pack("<QQ", *d) for d in descriptors))
    mem.write(opts + 8, struct.pack("<I", 0x00700000))
    mem.write(opts + 16 + 8, struct.pack("<IIHBBQ", *uart))
    expected += [f"TK: md {a:#x} {b:#x}" for a, b in descriptors]
    expected.append(f"TK: kip node=0 version=0x87014444 veltor_ip={entries[1]:#x} "
                    f"root_task_ip={entries[2]:#x} mbi={MBI_ADDR:#x} platform={board}")
    return entries[0], expected


def main():
    fixtures, args = sys.argv[1], sys.argv[2:]
    el2 = "--el2" in args
    board = args[args.index("--board") + 1] if "--board" in args else "qemu-virt"
    kernel_name = next((a for a in args if a.endswith(".elf")), "kernel.elf")
    files = [(kernel_name, 1), ("veltor.elf", 2), ("roottask.elf", 3)]
    modules = [(open(os.path.join(fixtures, n), "rb").read(), t, n) for n, t in files]
    modules.append((b"smoke test data module\n" * 100, 0, "data.txt -x"))

    mem = Memory(OFFSET + 0x00200000, 0x01000000)
    start, expected = hand_over(mem, modules, board)
    expected += ["TK: veltor entered", "TK: roottask entered", "TK: result PASS",
                 f"TK: cpu el={2 if el2 else 1} mmu=0 dcache=0 daif=0x3c0"]
    if board == "zynqmp":
        mem.write(STUB_ADDR, CADENCE_ENABLE + struct.pack("<Q", start))
        start = STUB_ADDR

    with tempfile.NamedTemporaryFile(suffix=".bin") as blob:
        blob.write(mem.data)
        blob.flush()
        machine = BOARDS[board][0] + (",virtualization=on" if el2 else "")
        command = ["qemu-system-aarch64", "-M", machine, "-cpu", "cortex-a53",
                   "-m", str(BOARDS[board][2] >> 20), "-nographic", "-monitor", "none",
                   "-net", "none", "-semihosting",
                   "-device", f"loader,file={blob.name},addr={mem.base:#x},force-raw=on",
                   "-device", f"loader,addr={start:#x},cpu-num=0"]
        run = subprocess.run(command, capture_output=True, timeout=30)
    report = run.stdout.decode(errors="replace").replace("\r\n", "\n")
    lines = report.splitlines()
    missing = [e for e in expected if e not in lines]
    if "--show" in args:
        sys.stdout.write(report)
    if run.returncode != 0 or missing:
        sys.stdout.write(report + run.stderr.decode(errors="replace"))
        print(f"status {run.returncode}; missing lines:", *missing, sep="\n  ")
        return 1
    print(f"{kernel_name} on {board}{' at EL2' if el2 else ''}: PASS, {len(lines)} report lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
