"""Boot programs linked over the ZynqMP test firmware's own memory. Where the firmware lies is
taken from its ELF file and the emulated RAM size: the runner puts the firmware at the top of
the RAM, and the firmware's symbols give each part's offset from its start."""
import re
from pathlib import Path

import elf_patch
from firmware_view import PAGE, overlaps
from tree import FIXTURES
from zcu102_view import ranges as firmware_ranges

FIRMWARE = FIXTURES / "firmware-zcu102.elf"
MIB = 1 << 20

# Where in the firmware a program is linked, by the firmware's own symbols: its first page of
# code, the page holding its translation tables, and the top of its stack, where the loader's
# own frames are.
PLACES = {
    "code": lambda s: s["__fw_start"],
    "translation tables": lambda s: s["__tables_start"],
    "stack": lambda s: s["__fw_end"] - 2 * PAGE,
}


def firmware_place(place, ram_mib):
    """The physical address of `place` while the firmware runs with `ram_mib` MiB of RAM."""
    s = elf_patch.symbols(FIRMWARE)
    base = ram_mib * MIB - (s["__fw_end"] - s["__fw_start"])
    return base + PLACES[place](s) - s["__fw_start"]


class Over_firmware:
    """`program` (kernel, veltor or roottask) linked at `place` of the firmware. One that cannot
    be moved must stop the scan with the guard's message naming the segment and a firmware range
    of `firmware_type` around it; one that can is moved and boots."""

    def __init__(self, program, place, ram_mib, movable=False, firmware_type="EfiBootServicesData"):
        self.program, self.place, self.ram_mib = program, place, ram_mib
        self.movable, self.firmware_type = movable, firmware_type
        self.segments = []

    def manifest(self, text):
        """`text`, a manifest of the test programs, as a function of the scratch directory that
        receives the relinked program."""
        def build(tmp):
            original = FIXTURES / f"{self.program}.elf"
            linked = Path(tmp) / original.name
            self.segments = elf_patch.relinked(original, linked,
                                               firmware_place(self.place, self.ram_mib), self.movable)
            return text.replace(str(original), str(linked))
        return build

    def check(self, console, _items, _view):
        if self.movable:
            return self.check_moved(console)
        m = re.search(r"Segment ([0-9a-f]+) - ([0-9a-f]+) of '([^']+)' would overwrite firmware "
                      r"memory ([0-9a-f]+) - ([0-9a-f]+) \((\w+)\), and the binary cannot be moved", console)
        if not m:
            return ["no guard message"]
        first, last, name, fw_first, fw_last, fw_type = m.groups()
        segment, firmware = (int(first, 16), int(last, 16)), (int(fw_first, 16), int(fw_last, 16))
        problems = []
        if Path(name).name != f"{self.program}.elf":
            problems.append(f"the message names {name!r}")
        if segment not in self.segments:
            problems.append(f"segment {segment[0]:#x}-{segment[1]:#x} is none of {self.segments}")
        if not overlaps(firmware, segment):
            problems.append(f"firmware range {firmware[0]:#x}-{firmware[1]:#x} misses the segment")
        if fw_type != self.firmware_type:
            problems.append(f"firmware type {fw_type}, expected {self.firmware_type}")
        banner = firmware_ranges(console).get(self.place)
        if not banner or not overlaps(banner, segment):
            problems.append(f"the segment misses the firmware's {self.place} {banner}")
        return problems

    def check_moved(self, console):
        m = re.search(r"  Loading \S*/" + self.program + r"\.elf \(offset ([+-])0x([0-9a-f]+)\)\r\n", console)
        if not m:
            return [f"{self.program}.elf was not moved"]
        distance = int(m.group(2), 16) * (1 if m.group(1) == "+" else -1)
        moved = [(first + distance, last + distance) for first, last in self.segments]
        banner = firmware_ranges(console)
        return [f"moved segment {s[0]:#x}-{s[1]:#x} lies on the firmware's {name}"
                for s in moved for name, r in banner.items() if overlaps(r, s)]
