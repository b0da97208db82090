#!/usr/bin/env python3
"""Boots the probe application (probe-app/) with quillmark-qemu on the zcu102 test firmware
and checks its transcript and exit status, for each of the firmware's and runner's ways of
ending a run. Usage: check_firmware.py [RUNNER] [PROBE_EFI]"""

import re
import struct
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "boot"))
from firmware_view import (  # noqa: E402  (found through the path above)
    PAGE, Efi_loader_code, Efi_loader_data, Efi_bs_code, Efi_bs_data, Efi_rt_code, Efi_rt_data,
    Efi_conventional, Efi_acpi_reclaim, Efi_mmio)
from zcu102_view import LOW_BASE, ranges as firmware_ranges  # noqa: E402

MIB = 1 << 20
FW_SIZE = 2 * MIB
RESET_PAGE = 0xF8000000

# The firmware's ranges in the order it prints them, with the types its map gives them.
FIRMWARE_RANGES = [("code", Efi_bs_code), ("runtime code", Efi_rt_code),
                   ("runtime data", Efi_rt_data), ("ACPI tables", Efi_acpi_reclaim),
                   ("data", Efi_bs_data), ("translation tables", Efi_bs_data),
                   ("state", Efi_bs_data), ("stack", Efi_bs_data)]


@dataclass
class Case:
    name: str
    options: list
    status: int
    expect: list  # regular expressions, each matched after the previous one
    ram_mib: int = 2048
    stderr: str = ""
    answers: list = field(default_factory=list)


def image_size(efi):
    data = efi.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 56)[0]


def line(text):
    return re.escape(text + "\r\n")


def report_lines(el, ram_mib, size):
    fw = (ram_mib << 20) - FW_SIZE
    return [
        line(f"FW: zcu102 test firmware at EL{el}, RAM {ram_mib} MiB, image at {LOW_BASE:#x}"),
        re.escape(f"FW: image {LOW_BASE:#x}-"), re.escape(f"FW: code {fw:#x}-"), *[re.escape(f"FW: {name} ") for name, _ in FIRMWARE_RANGES[1:]],
        line("EFI hello"),
        line(f"probe: el={el} mmu=1 dcache=1"),
        line(f"probe: image base=0x{LOW_BASE:X} size=0x{size:X}"),
        line("probe: memory map entries=10 descriptor_size=48 version=1"),
        line("probe: one-descriptor buffer: Buffer Too Small, needs 480"),
    ]


def allocation_lines():
    return [line(f"probe: pool of type {t}: Success, in memory of type {t}, freed: Success, "
                 "then type 7; key moved: yes, yes") for t in (Efi_loader_data, Efi_bs_data)]


STALE_KEY = line("probe: ExitBootServices with a stale key: Invalid Parameter")


def after_exit(name):
    """What the firmware says when a boot service is called once the boot services are gone."""
    service = f"boot service {name} " if name else "boot service "
    return [STALE_KEY, r"FW: " + re.escape(service) + r"called after ExitBootServices, "
            r"from 0x[0-9a-f]+\r\n"]


def cases(size):
    reset = line("FW: reset requested by the board's reset registers")
    return [
        Case("EL1, whole window, ACPI, the board's reset request", [], 3,
             report_lines(1, 2048, size) + [
                 r"probe: acpi2 rsdp=0x[0-9A-F]+ signature=RSD PTR  revision=2 sum=0\r\n",
                 line("probe: variable BootOrder not found"),
                 line("probe: ram does not wrap"),
                 line("probe: before the prompt: Not Ready"), *allocation_lines(),
                 re.escape("probe: key? \r\nprobe: key 0x72\r\n") + reset],
             answers=["key? =\\x72"]),
        Case("EL2, 1 GiB wrapping, no ACPI, reset writes swapped",
             ["--el2", "--ram", "1024", "--no-acpi"], 112,
             report_lines(2, 1024, size) + [
                 line("probe: no acpi2 table"),
                 line("probe: ram wraps at 0x40000000"),
                 line("FW: bad reset sequence: 4-byte store of 0x1 to 0xf8000200, "
                      "expected 0xdf0d to 0xf8000008")],
             ram_mib=1024, answers=["key? =w"]),
        Case("ResetSystem", [], 3, [line("FW: reset requested by ResetSystem")],
             answers=["key? =s"]),
        # At EL2 the syndrome also describes the access; only the class and fault are fixed.
        Case("unexpected exception at EL2", ["--el2"], 113,
             [r"FW: unexpected exception sync at EL2: ESR=0x9[67][0-9a-f]{4}05 ELR=0x10[0-9a-f]{5} "
              r"FAR=0x80000000\r\n"], answers=["key? =f"]),
        Case("efi_main returns", [], 114,
             [line("FW: image returned status 0x8000000000000015")], answers=["key? =q"]),
        Case("answers typed in order", [], 3,
             [line("probe: key 0x78"), line("probe: still running"),
              line("probe: key 0x72"), reset],
             answers=["key? =x", "still running=r"]),
        Case("kernel PASS", [], 0, [line("TK: result PASS")], answers=["key? =p"]),
        Case("kernel FAIL", [], 7, [line("TK: result FAIL probe")], answers=["key? =k"]),
        Case("clean exit without PASS", [], 1, [line("probe: key 0x7A")],
             stderr="without \"TK: result PASS\"", answers=["key? =z"]),
        Case("time-out", ["--timeout", "3"], 124, [re.escape("probe: key? ")],
             stderr="time-out after 3 s"),
        Case("a boot service after ExitBootServices", [], 116, after_exit("AllocatePool"),
             answers=["key? =a"]),
        Case("a stub after ExitBootServices", [], 116, after_exit(None), answers=["key? =t"]),
        Case("the console after ExitBootServices", [], 116, after_exit("ConOut.OutputString"),
             answers=["key? =o"]),
        Case("runtime services after ExitBootServices", [], 3,
             [STALE_KEY, line("FW: reset requested by ResetSystem")], answers=["key? =y"]),
        Case("firmware code written, then PASS", [], 117, [line("TK: result PASS")],
             stderr="the firmware's code (0x7fe00000-0x7fe03fff) changed while the image ran, "
                    "first at 0x7fe0", answers=["key? =c"]),
        Case("U-Boot's code written, then PASS", ["--firmware", "u-boot"], 117,
             # U-Boot's console ends the application's lines with "\r\r\n".
             [re.escape("probe: key 0x75"), re.escape("EFI Vq::Quillmark"),
              re.escape("TK: result PASS")],
             stderr="the firmware's U-Boot code and read-only data (",
             answers=["key? =u", "key? =x", "key? =x"]),
        Case("translation tables written at 256 MiB, high", ["--ram", "256", "--placement", "high"],
             117, [line("TK: result PASS")],
             stderr="the firmware's translation tables (0xfe08000-0xfe0cfff) changed", ram_mib=256,
             answers=["key? =d"]),
    ]


def memory_map(transcript):
    return [(int(t), int(s, 16), int(s, 16) + int(p, 16) * PAGE) for t, s, p in
            re.findall(r"probe: mm type=(\d+) start=0x([0-9A-F]+) pages=0x([0-9A-F]+)\r\n",
                       transcript)]


def check_memory_map(transcript, ram_mib, size):
    """The map as the firmware must report it: free memory around the image, the probe's own
    pool allocation right below the firmware, the firmware's ranges with their types (those of
    boot-services data merged), the reset registers. The pool's size is the library's choice."""
    ram = ram_mib << 20
    fw = (ram - FW_SIZE)
    image_end = LOW_BASE + (size + PAGE - 1) // PAGE * PAGE
    printed = [(name, b, e + 1) for name, (b, e) in firmware_ranges(transcript).items()
               if name != "image"]
    if [name for name, _, _ in printed] != [name for name, _ in FIRMWARE_RANGES] or \
            printed[0][1] != fw or printed[-1][2] != ram:
        return [f"firmware ranges {printed}, want {FIRMWARE_RANGES} from {fw:#x} to {ram:#x}"]
    got = memory_map(transcript)
    if len(got) != 10:
        return [f"expected 10 memory map entries, got {got}"]
    pool = got[3][1]
    want = [(Efi_conventional, 0, LOW_BASE), (Efi_loader_code, LOW_BASE, image_end),
            (Efi_conventional, image_end, pool), (Efi_loader_data, pool, fw)]
    want += [(t, b, e) for (_, t), (_, b, e) in zip(FIRMWARE_RANGES[:4], printed[:4])]
    want += [(Efi_bs_data, printed[4][1], ram), (Efi_mmio, RESET_PAGE, RESET_PAGE + PAGE)]
    problems = [f"memory map entry {i}: got {g}, want {w}"
                for i, (g, w) in enumerate(zip(got, want)) if g != w]
    rsdp = re.search(r"probe: acpi2 rsdp=0x([0-9A-F]+) ", transcript)
    _, acpi_begin, acpi_end = printed[3]
    if rsdp and not acpi_begin <= int(rsdp.group(1), 16) < acpi_end:
        problems.append(f"RSDP at {rsdp.group(1)}, outside the ACPI tables")
    return problems


def run_case(runner, probe, case, size):
    command = [sys.executable, str(runner), str(probe), *case.options]
    for answer in case.answers:
        command += ["--answer", answer]
    if "--timeout" not in case.options:
        command += ["--timeout", "60"]
    result = subprocess.run(command, capture_output=True, timeout=90)
    transcript = result.stdout.decode("latin-1")
    problems = []
    if result.returncode != case.status:
        problems.append(f"status {result.returncode}, want {case.status}")
    position = 0
    for pattern in case.expect:
        match = re.compile(pattern).search(transcript, position)
        if not match:
            problems.append(f"missing after offset {position}: {pattern!r}")
            break
        position = match.end()
    if case.expect[0].startswith(re.escape("FW: zcu102")):
        problems += check_memory_map(transcript, case.ram_mib, size)
    if case.stderr and case.stderr not in result.stderr.decode("latin-1"):
        problems.append(f"stderr lacks {case.stderr!r}")
    return problems, transcript, result.stderr.decode("latin-1")


def main(argv):
    runner = Path(argv[0]) if argv else ROOT / "tools" / "qemu" / "quillmark-qemu"
    probe = Path(argv[1]) if len(argv) > 1 else ROOT / "build" / "fixtures" / "firmware-probe.efi"
    size = image_size(probe)
    failed = 0
    for case in cases(size):
        problems, transcript, stderr = run_case(runner, probe, case, size)
        print(f"{'FAIL' if problems else 'ok  '} {case.name}")
        if problems:
            failed += 1
            for p in problems:
                print(f"     {p}")
            print("     --- transcript ---\n" + transcript + "\n     --- stderr ---\n" + stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
