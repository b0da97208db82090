"""What the UEFI probe (tests/boot/uefi-probe) reports about the firmware, and the checks of
the loader's transcript and the test kernel's report against it, for the virt machine."""
import re

import elf_patch
from tk_report import first, memory_descriptors as descriptors

PAGE = 4096
# The firmware's memory types, as its memory map numbers them; the standard defines 0 to 15.
(Efi_loader_code, Efi_loader_data, Efi_bs_code, Efi_bs_data, Efi_rt_code, Efi_rt_data,
 Efi_conventional, Efi_acpi_reclaim, Efi_acpi_nvs, Efi_mmio) = 1, 2, 3, 4, 5, 6, 7, 9, 10, 11
EFI_MEMORY_TYPES = range(16)
# Firmware memory types the loader counts as RAM, and the ACPI ones with their `Arch` subtypes.
RAM_TYPES = {Efi_loader_code, Efi_loader_data, Efi_bs_code, Efi_bs_data, Efi_conventional}
ACPI_SUBTYPES = {Efi_acpi_reclaim: 3, Efi_acpi_nvs: 4}
# The memory the firmware uses: any type but free memory and loader memory.
FIRMWARE_TYPES = set(EFI_MEMORY_TYPES) - {Efi_loader_code, Efi_loader_data, Efi_conventional}
# KIP memory descriptor types.
MD_RAM, MD_INFO, MD_ROOT, MD_ARCH = 0x1, 0xd, 0xe, 0xf
MBI_FLAG_VBE = 0x800


def merged(ranges):
    """Inclusive ranges, sorted, with adjacent and overlapping ones joined."""
    out = []
    for begin, end in sorted(ranges):
        if out and begin <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], end))
        else:
            out.append((begin, end))
    return out


def overlaps(a, b):
    """Whether the inclusive ranges `a` and `b` share an address."""
    return a[0] <= b[1] and b[0] <= a[1]


class Firmware_view:
    def __init__(self, console):
        self.console = console
        self.descriptors = [(int(t), int(s, 16), int(n, 16)) for t, s, n in
                            re.findall(r"probe: mm type=(\d+) start=0x([0-9A-Fa-f]+) pages=0x([0-9A-Fa-f]+)", console)]
        m = re.search(r"probe: map entries=(\d+) descriptor_size=(\d+)", console)
        self.descriptor_size = int(m.group(2)) if m else None
        m = re.search(r"probe: gop ([^\r\n]*)", console)
        self.gop = None
        if m and m.group(1) != "none":
            self.gop = {k: int(v, 0) for k, v in re.findall(r"(\w+)=(\S+)", m.group(1))}
        self.complete = "probe: done" in console and self.descriptor_size is not None

    def ranges(self, types):
        return merged((s, s + n * PAGE - 1) for t, s, n in self.descriptors if t in types)


def hex_ranges(ranges):
    return "[" + ", ".join(f"{b:#x}-{e:#x}" for b, e in ranges) + "]"


def check_memory(console, _items, view):
    """RAM, the ACPI tables and the RSDP page as the firmware's memory map has them."""
    if not view.complete:
        return ["the probe did not report the memory map"]
    problems = []
    ram = [(int(b, 16), int(e, 16)) for b, e in
           re.findall(r"  RAM: ([0-9a-f]{16}) - ([0-9a-f]{16}): ", console)]
    if ram != view.ranges(RAM_TYPES):
        problems.append(f"RAM list {hex_ranges(ram)} is not the firmware's usable memory "
                        f"{hex_ranges(view.ranges(RAM_TYPES))} (descriptors of {view.descriptor_size} bytes)")
    mds = descriptors(console)
    for firmware_type, subtype in ACPI_SUBTYPES.items():
        told = [(b, e) for t, s, _, b, e in mds if t == MD_ARCH and s == subtype]
        if merged(told) != view.ranges({firmware_type}):
            problems.append(f"ACPI subtype {subtype}: kernel told {hex_ranges(told)}, firmware has "
                            f"{hex_ranges(view.ranges({firmware_type}))}")
    info = [(b, e) for t, _, _, b, e in mds if t == MD_INFO]
    if "No RSDP found in EFI system table" in console:
        if info:
            problems.append(f"no RSDP, yet Info descriptors {hex_ranges(info)}")
    elif len(info) != 1 or info[0][1] - info[0][0] != PAGE - 1:
        problems.append(f"the RSDP page is not one Info descriptor of a page: {hex_ranges(info)}")
    return problems


def check_placements_off_firmware(console, _items, view):
    """What the loader placed (the programs, the modules, the MBI, the video record) lies on no
    memory the firmware uses: any type but free memory and loader memory, which in the probe's
    run is the probe's own."""
    if not view.complete:
        return ["the probe did not report the memory map"]
    firmware = view.ranges(FIRMWARE_TYPES)
    placed = [(t, b, e) for t, _, _, b, e in descriptors(console) if t not in (MD_RAM, MD_INFO, MD_ARCH)]
    return [f"descriptor of type {t:#x} at {b:#x}-{e:#x} lies on firmware memory {fb:#x}-{fe:#x}"
            for t, b, e in placed for fb, fe in firmware if overlaps((b, e), (fb, fe))]


def colour_fields(gop):
    """(size, position) of red, green and blue as the video record describes the mode."""
    by_format = {0: ((8, 0), (8, 8), (8, 16)), 1: ((8, 16), (8, 8), (8, 0))}
    if gop["format"] in by_format:
        return by_format[gop["format"]]

    def field(mask):
        return bin(mask).count("1"), (mask & -mask).bit_length() - 1 if mask else 0
    return tuple(field(gop[c]) for c in ("red", "green", "blue"))


def check_video(console, items, view):
    """The MBI's video record against the graphics mode the firmware reports."""
    if not view.complete:
        return ["the probe did not report"]
    mbi, video = first(items, "mbi") or {}, first(items, "video")
    flags = int(mbi.get("flags", "0"), 16)
    ctrl, mode = int(mbi.get("vbe_ctrl", "0"), 16), int(mbi.get("vbe_mode", "0"), 16)
    gop = view.gop
    problems = []
    if gop is None or gop["size"] == 0:
        if "No Graphics" in console and gop is not None:
            problems.append("\"No Graphics\" although the firmware has a graphics mode")
        if gop is None and "No Graphics" not in console:
            problems.append("the firmware has no graphics, but \"No Graphics\" is missing")
        if flags & MBI_FLAG_VBE or ctrl or mode or video:
            problems.append(f"a video record without a frame buffer: {mbi} {video}")
        return problems
    if mode != ctrl + 0x200 or not ctrl:
        problems.append(f"video record addresses {ctrl:#x}, {mode:#x}")
    record = [(b, e) for t, s, _, b, e in descriptors(console) if t == MD_ROOT and s == 6]
    if not any(b <= ctrl and ctrl + 0x2ff <= e for b, e in record):
        problems.append(f"no Root descriptor of subtype 6 covers the record at {ctrl:#x}: "
                        f"{hex_ranges(record)}")
    if gop["format"] not in (0, 1, 2):
        if flags & MBI_FLAG_VBE or video:
            problems.append(f"pixel format {gop['format']} described as a layout")
        return problems
    if not flags & MBI_FLAG_VBE or not video:
        return problems + [f"no video record flagged: {mbi}"]
    (rs, rp), (gs, gp), (bs, bp) = colour_fields(gop)
    expected = {"width": gop["width"] & 0xffff, "height": gop["height"] & 0xffff,
                "pitch": gop["ppsl"] * 4 & 0xffff, "bpp": 32, "red": f"{rs}/{rp}", "green": f"{gs}/{gp}",
                "blue": f"{bs}/{bp}", "fb": gop["fb"], "total": ((gop["size"] + 0xffff) & 0xffffffff) >> 16}
    for key, value in expected.items():
        got = video.get(key)
        if got is None or (int(got, 0) if isinstance(value, int) else got) != value:
            problems.append(f"TK: video {key}={got}, the firmware's mode gives {value}")
    ram = [(b, e) for t, _, _, b, e in descriptors(console) if t == MD_RAM]
    if any(b <= gop["fb"] <= e for b, e in ram):
        problems.append(f"the frame buffer at {gop['fb']:#x} is described as RAM")
    return problems


def root_task_moved(elf):
    """The check that the root task `elf` links where this machine has no RAM, was loaded
    elsewhere, and that the kernel learns the moved entry and memory."""
    def check(console, items, _view):
        entry, loads = elf_patch.load_segments(elf)
        low, high = min(b for b, _ in loads), max(e for _, e in loads)
        mds = descriptors(console)
        ram = [(b, e) for t, _, _, b, e in mds if t == MD_RAM]
        if any(overlaps(r, (low, high)) for r in ram):
            return [f"the root task's link range [{low:#x}, {high:#x}] is RAM here; nothing to move"]
        m = re.search(r"  Loading \S*roottask\.elf \(offset \+0x([0-9a-f]+)\)", console)
        if not m:
            return ["the root task was not loaded at an offset"]
        offset = int(m.group(1), 16)
        problems = []
        kip = first(items, "kip") or {}
        if int(kip.get("root_task_ip", "0"), 16) != entry + offset:
            problems.append(f"KIP root_task_ip={kip.get('root_task_ip')}, moved entry is {entry + offset:#x}")
        taken = [(b, e) for t, s, flag, b, e in mds if t == MD_ROOT and s == 7 and flag]
        if not any(b <= low + offset and high + offset <= e for b, e in taken):
            problems.append(f"no flagged Root descriptor covers the moved root task: {hex_ranges(taken)}")
        if not any(b <= low + offset and high + offset <= e for b, e in ram):
            problems.append("the moved root task does not lie in RAM")
        return problems
    return check
