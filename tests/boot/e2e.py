#!/usr/bin/env python3
"""End-to-end boots: boot images packed by quillmark-image from manifests, booted by
quillmark-qemu on an emulated board, checked against the loader's transcript and the test
kernel's report. On the virt machine the firmware is real, and a probe application booted the
same way reports what the firmware says, for the checks to compare with. Every case is a row of
CASES; `e2e.py BOARD.CASE` runs one, `e2e.py --list` names them."""
import argparse
import re
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

import elf_patch
import firmware_view
import zcu102_view
from over_firmware import Over_firmware, firmware_place
from boot_uefi_virt import missing_in_order
from tk_report import first, report
from tree import BIN, FIXTURES

RESET_STATUS = 3
# The RAM of the cases that fill all of it ("-presetmem") without testing the size: the fill's
# cost grows with it. U-Boot's device trees start at 1 GiB.
SMALL_RAM_MIB = 128
SMALL_RAM = ["--ram", str(SMALL_RAM_MIB)]
UBOOT_SMALL_RAM = ["--ram", "1024"]
# The loader asked for a reset that the machine never carried out.
RESET_HUNG_STATUS = 122


def manifest(cmdline="-modaddr 0x01100000", kernel="kernel.elf", kernel_args="-esc",
             roottask=True, data=True, extra=()):
    """A manifest in the demo's shape; module paths are absolute so the file can live anywhere."""
    lines = [f"cmdline {cmdline}"] if cmdline is not None else []
    if kernel:
        lines.append(f"kernel {FIXTURES / kernel} {kernel_args}".rstrip())
    lines.append(f"veltor {FIXTURES / 'veltor.elf'}")
    if roottask:
        lines.append(f"roottask {FIXTURES / 'roottask.elf'} --verbose")
    if data:
        lines += [f"module {FIXTURES / 'greeting.txt'} lang=en", "attr nodes 0",
                  f"module {FIXTURES / 'primes.txt'} first=2 last=97", "attr nodes 0:1"]
    lines += extra
    return "\n".join(lines) + "\n"


def check_module_digests(manifest_text, manifest_dir, items, preset):
    """Every module the kernel reports carries the CRC-32 of the file it was packed from. With
    presetting, the kernel, root pager and root task, whose packed copies the loader releases
    once loaded, read as the fill byte instead."""
    digests = {}
    for line in manifest_text.splitlines():
        words = line.split()
        if words and words[0] in ("kernel", "veltor", "roottask", "module"):
            cmdline = " ".join(words[1:])
            crc = 0
            with open(manifest_dir / words[1], "rb") as f:
                for chunk in iter(lambda: f.read(1 << 24), b""):
                    crc = zlib.crc32(bytes([preset]) * len(chunk)
                                     if preset is not None and words[0] != "module" else chunk, crc)
            digests[cmdline] = "%08x" % crc
    mods = [f for k, f in items if k == "mod"]
    problems = [f"module {m.get('cmdline')!r}: crc32 {m.get('crc32')} is not the file's"
                for m in mods if digests.get(m.get("cmdline")) != m.get("crc32")]
    if len(mods) != len(digests):
        problems.append(f"{len(mods)} modules reported, {len(digests)} packed")
    return problems


def check_entry_addresses(console, items):
    """The entry addresses the loader announces are the ones the kernel finds in its KIP."""
    kip = first(items, "kip")
    problems = []
    for label, field in (("Veltor", "veltor_ip"), ("Roottask", "root_task_ip")):
        m = re.search(label + r" config +node: 0 +ip:([0-9a-f]+)", console)
        if m and kip and int(kip[field], 16) != int(m.group(1), 16):
            problems.append(f"{label} config ip {m.group(1)} but KIP {field}={kip[field]}")
    return problems


class Case:
    def __init__(self, name, manifest_text=None, status=0, expect=(), absent=(), runner=(),
                 fields=None, digests=True, preset=None, manifest_file=None, board="zynqmp",
                 checks=(), sparse=None, timeout=0, tool=(), image_edit=None):
        """A boot of a generated manifest, or of `manifest_file` as it is, built with the
        image tool's options `tool`. A generated manifest is its text, or a function of the
        scratch directory that returns it. Each of `checks` takes the transcript, the report and
        the probe's view of the firmware (qemu-virt only, booted with the same runner options;
        None elsewhere) and returns its problems. `sparse` names files of zeros (name: size)
        made next to the manifest, which may name them; `timeout` is the least time-out the boot
        gets. `image_edit`, if given, changes the built image file (its path) before the boot."""
        self.name, self.status, self.board = name, status, board
        self.image_edit = image_edit
        self.sparse, self.timeout = sparse or {}, timeout
        self.checks, self.tool = checks, list(tool)
        self.manifest_file, self.manifest = manifest_file, manifest_text
        self.preset = preset
        self.expect, self.absent, self.runner = expect, absent, list(runner)
        self.fields = fields or {}
        self.digests = digests


CASES = [
    Case("demo", manifest_file=FIXTURES / "demo.manifest",
         expect=["EFI Vq::Quillmark", "\r\nVq Quillmarker\r\n", "  Build: #",
                 "  Scanning up to 2048 MB RAM, starting at offset ",
                 "  Memory size is 2048MB (00000000 - 7fffffff)\r\n",
                 "  RAM: 0000000000000000 - 000000007fffffff: 2097152kB\r\n", "  Total RAM: 2048MB\r\n",
                 "  Scanning ", "  Moving up to ", "  Loading ", "  found node 0 kernel info page (via ELF) at ",
                 "  Veltor config    node: 0   ip:", "  Roottask config  node: 0   ip:",
                 "Regions of list 'regions'", "  Starting kernel ", "TK: md 0x1 0x7fffffff\r\n",
                 "TK: veltor entered", "TK: roottask entered", "TK: result PASS"],
         fields={"opts": {"flags": "0x740010", "tbuf_entries": "128", "node": "0"},
                 "uart": {"clock": "99648000", "baud": "115200", "irq": "53", "shift": "0",
                          "access": "2", "base": "0xff000000"},
                 "kip": {"platform": "zynqmp"}}),
    Case("wait_answered", manifest(cmdline="-wait"),
         runner=["--answer", "waiting for key input to continue...=x"],
         expect=["\r\nVq Quillmarker is waiting for key input to continue...\r\n    ...going on.\r\n",
                 "\r\nVq Quillmarker\r\n", "TK: result PASS"]),
    Case("noserial", manifest(cmdline="-noserial"),
         expect=["EFI Vq::Quillmark", "TK: kip ", "TK: result PASS"],
         absent=["Vq Quillmarker", "  Starting kernel "],
         fields={"opts": {"flags": "0x700014"}}),
    Case("presetmem", manifest(cmdline="-presetmem=0x1ff"), preset=0xff, runner=SMALL_RAM,
         expect=["Presetting memory ", " to '0xff'\r\n", "Regions of list 'regions'", "TK: result PASS"]),
    Case("maxmem", manifest(cmdline="-maxmem=512"),
         expect=["  Limiting 'RAM' region ", " due to 512 MB size limit\r\n",
                 "  RAM: 0000000000000000 - 000000001fffffff: 524288kB\r\n", "  Total RAM: 512MB\r\n",
                 "TK: result PASS"]),
    Case("mem_option", manifest(cmdline="-mem=256M@0"),
         expect=["  RAM: 0000000000000000 - 000000000fffffff: 262144kB\r\n", "  Total RAM: 256MB\r\n",
                 "TK: result PASS"],
         absent=["  Scanning up to ", "  Memory size is "]),
    Case("ram_wraps_at_1g", manifest(), runner=["--ram", "1024"],
         expect=["  Memory size is 1024MB (Limited by Scan) (00000000 - 3fffffff)\r\n",
                 "  Total RAM: 1024MB\r\n", "TK: result PASS"]),
    Case("no_roottask", manifest(roottask=False),
         expect=["  WARNING: No roottask module for node 0 -- setup might not boot!\r\n",
                 "TK: roottask absent", "TK: result PASS"],
         fields={"kip": {"root_task_ip": "0x0"}}),
    Case("hyp_kernel_on_el1", manifest(kernel="kernel-hyp.elf"), status=RESET_STATUS,
         runner=["--answer", "Key press reboots...=r"],
         expect=["Kernel requires EL2 (virtualization) but running in EL1.\r\n\r\n\x1b[1mKey press reboots...\x1b[m\r\n",
                 "Rebooting.\r\n"], absent=["TK: "], digests=False),
    Case("hyp_kernel_on_el2", manifest(kernel="kernel-hyp.elf"), runner=["--el2"],
         expect=["TK: feature \"arm:hyp\"", "TK: cpu el=2 ", "TK: result PASS"]),
    Case("noversion_hyp_kernel_on_el1", manifest(kernel="kernel-hyp-noversion.elf"),
         status=RESET_STATUS, runner=["--answer", "Key press reboots...=r"],
         expect=["Kernel requires EL2 (virtualization) but running in EL1.\r\n", "Rebooting.\r\n"],
         absent=["TK: "], digests=False),
    Case("noversion_hyp_kernel_on_el2",
         manifest(kernel="kernel-hyp-noversion.elf", kernel_args="-utest_opts=xyz"), runner=["--el2"],
         expect=["TK: feature \"utest_opts=xyz", "TK: feature \"arm:hyp\"", "TK: cpu el=2 ",
                 "TK: result PASS"]),
    Case("kernel_options", manifest(kernel_args="-nozeb -kmemsize=0x4000 -zeb_cmd=go,now -utest_opts=xyz"),
         expect=["TK: feature \"utest_opts=xyz", "TK: result PASS"],
         fields={"opts": {"flags": "0xf20020", "kmemsize": "16384", "zeb_cmd": "go,now"}}),
    # Packed last, the byte's slot has no neighbour whose region could cover it by chance.
    Case("one_byte_module",
         manifest(cmdline="-presetmem=0x1ff", extra=[f"module {FIXTURES / 'one_byte.bin'}"]),
         preset=0xff, runner=SMALL_RAM, expect=["Presetting memory ", "TK: result PASS"]),
    Case("no_kernel", manifest(kernel=None), status=RESET_STATUS, tool=["--force"],
         runner=["--answer", "Key press reboots...=r"],
         expect=["  Total RAM: 2048MB\r\n", "No kernel module available\r\n", "Key press reboots..."],
         digests=False),
]


def ram_size_line(mib):
    """The loader's line for a probe that found `mib` MiB."""
    note = "" if mib == 2048 else " (Limited by Scan)"
    return f"  Memory size is {mib}MB{note} (00000000 - {(mib << 20) - 1:08x})\r\n"


# The firmware in the top of RAM of each size, the image at either end of what is free.
CASES += [
    Case(f"demo_ram{mib}_{placement}", manifest_file=FIXTURES / "demo.manifest",
         runner=["--ram", str(mib), "--placement", placement],
         expect=["FW: zcu102 test firmware at EL1, RAM ", ram_size_line(mib),
                 f"TK: md 0x1 {(mib << 20) - 1:#x}\r\n", "TK: result PASS"],
         checks=(zcu102_view.placed(placement),))
    for mib, placements in ((64, "low high"), (128, "low middle high"), (256, "low high"),
                            (512, "low high"), (1024, "low middle high"), (2048, "low high"))
    for placement in placements.split()
]
CASES += [
    Case("presetmem_ram256", manifest(cmdline="-presetmem=0x1ff"), preset=0xff,
         runner=["--ram", "256"], expect=[ram_size_line(256), "Presetting memory ", "TK: result PASS"],
         checks=(zcu102_view.check_preset_fills,)),
    # A root file system module far larger than the loader: the firmware, the packing and the
    # kernel's digest each go through all of it once.
    Case("image_512mib", manifest(extra=["module rootfs.img"]), sparse={"rootfs.img": 512 << 20},
         timeout=400, expect=["  Moving up to 6 modules ", " [536870912]\r\n", "TK: result PASS"]),
]


def with_program(program, edit, text):
    """The manifest `text` as a function of the scratch directory, with `program` (kernel,
    veltor or roottask) rewritten there by `edit(header, phdrs)` (see elf_patch.rewritten)."""
    def build(tmp):
        original = FIXTURES / f"{program}.elf"
        changed = Path(tmp) / original.name
        elf_patch.rewritten(original, changed, edit)
        return text.replace(str(original), str(changed))
    return build


def without_pf_x(_header, phdrs):
    for p in phdrs:
        if p[0] == elf_patch.PT_LOAD:
            p[1] &= ~1


# Far above the board's RAM, so that the test kernel, which maps nothing, sees a virtual address.
VIRTUAL_SHIFT = 0x4000000000


def linked_virtual(header, phdrs):
    header[4] += VIRTUAL_SHIFT
    for p in phdrs:
        if p[0] != elf_patch.PT_NULL:
            p[3] += VIRTUAL_SHIFT


def entry_plus_2(header, _phdrs):
    header[4] += 2


# Images for the loader to refuse: the image tool would refuse some of them first.
REFUSED = dict(status=RESET_STATUS, runner=["--answer", "Key press reboots...=r"], digests=False, tool=["--force"])

CASES += [
    # The loader maps nothing: a kernel without PF_X runs as well as with it.
    Case("kernel_without_pf_x", with_program("kernel", without_pf_x, manifest()),
         expect=["  Loading ", "TK: veltor entered", "TK: roottask entered", "TK: result PASS"]),
    # The root task starts at its virtual entry, in an address space the kernel builds.
    Case("roottask_linked_virtual", with_program("roottask", linked_virtual, manifest()),
         expect=["  Roottask config  node: 0   ip:40", "TK: veltor entered",
                 "TK: roottask entry 0x40", " is virtual, not called", "TK: result PASS"]),
    Case("misaligned_kernel_entry", with_program("kernel", entry_plus_2, manifest()),
         expect=["/kernel.elf': its entry 0x", " is not a multiple of 4\r\n",
                 "\r\n\x1b[1mKey press reboots...\x1b[m\r\n", "Rebooting.\r\n"],
         absent=["  Moving up to ", "  Loading ", "TK: "], **REFUSED),
    # Releasing the root task from the middle of the packed modules leaves the one-byte module
    # behind it as the whole tail.
    Case("one_byte_module_behind_roottask",
         manifest(roottask=False, data=False,
                  extra=[f"module {FIXTURES / 'greeting.txt'} lang=en",
                         f"roottask {FIXTURES / 'roottask.elf'} --verbose",
                         f"module {FIXTURES / 'one_byte.bin'}"]),
         expect=["TK: roottask entered", "TK: result PASS"]),
    Case("second_kernel", manifest(extra=[f"kernel {FIXTURES / 'greeting.txt'} again"]),
         expect=["Damaged boot image: module 5 is a second kernel, after module 0\r\n",
                 "Key press reboots..."],
         absent=["  Scanning ", "TK: "], **REFUSED),
]


def last_module_at(image):
    """The image's bytes and where in them the contents of the demo's last module begin."""
    data = bytearray(Path(image).read_bytes())
    return data, data.rindex((FIXTURES / "primes.txt").read_bytes())


def cut_in_last_module(image):
    data, at = last_module_at(image)
    Path(image).write_bytes(data[:at + 10])


def change_last_module(image):
    data, at = last_module_at(image)
    data[at] ^= 1
    Path(image).write_bytes(data)


CASES += [
    # A file cut short of its data: the firmware refuses it, as EDK2 does, instead of loading
    # the missing bytes as zeros.
    Case("truncated_image", manifest(), image_edit=cut_in_last_module, status=115, digests=False,
         expect=["FW: cannot load the image: Unsupported: a section's data runs past the end of "
                 "the file\r\n"],
         absent=["EFI Vq::Quillmark", "TK: "]),
    # Contents changed after packing: the loader refuses them before any module is read.
    Case("module_unlike_its_digest", manifest(), image_edit=change_last_module,
         expect=["  Total RAM: 2048MB\r\n",
                 "Damaged boot image: the contents of module 4 '", "/primes.txt' give the digest ",
                 ", the image records ", "Key press reboots..."],
         absent=["  Scanning /", "TK: "], **REFUSED),
]


# Programs linked over the test firmware's own memory. One that cannot be moved stops the scan
# with the guard's message and the reboot prompt before anything is written, and the runner
# finds the firmware's memory unchanged (else its status would be another). One that can be
# moved boots from free RAM.
def over_firmware(name, over):
    runner = ["--ram", str(over.ram_mib), "--answer", "Key press reboots...=r"]
    if over.movable:
        # The relinked file is gone when the digests would be compared.
        return Case(name, over.manifest(manifest()), runner=runner, checks=(over.check,),
                    digests=False, expect=["/roottask.elf\r\n", "/roottask.elf (offset ",
                                           "TK: roottask entered", "TK: result PASS"])
    return Case(name, over.manifest(manifest()), status=RESET_STATUS, runner=runner,
                checks=(over.check,), digests=False,
                expect=[f"/{over.program}.elf\r\n", " would overwrite firmware memory ",
                        "\r\n\x1b[1mKey press reboots...\x1b[m\r\n", "Rebooting.\r\n"],
                absent=["  Moving up to ", "  Loading ", "TK: "])


CASES += [
    over_firmware("kernel_over_firmware_code",
                  Over_firmware("kernel", "code", 2048, firmware_type="EfiBootServicesCode")),
    over_firmware("veltor_over_firmware_stack", Over_firmware("veltor", "stack", 512)),
    over_firmware("roottask_over_firmware_tables",
                  Over_firmware("roottask", "translation tables", 256)),
    over_firmware("movable_roottask_over_firmware_code",
                  Over_firmware("roottask", "code", 1024, movable=True)),
]


PAGE_SIZE = 0x1000


def packed_below_pool(preset, ram_mib):
    """A manifest whose modules, packed in order from "-modaddr", end right below the page that
    the test firmware, which allocates top-down, would hand out first below the firmware on a
    board of `ram_mib` MiB: the last module, a small data file, is what a firmware allocation
    made after the packing would land on."""
    def build(_tmp):
        text = manifest()
        sizes = [(FIXTURES / line.split()[1]).stat().st_size for line in text.splitlines()
                 if line.split()[0] in ("kernel", "veltor", "roottask", "module")]
        total = sum((size + PAGE_SIZE - 1) // PAGE_SIZE * PAGE_SIZE for size in sizes)
        mod_addr = firmware_place("code", ram_mib) - PAGE_SIZE - total
        return manifest(cmdline=f"-modaddr {mod_addr:#x} -presetmem={preset:#x}")
    return build


def on_loader_headers(tmp):
    """The root task linked so that its last segment lies on the first page of the loader's
    image, its headers, where the firmware's low placement puts it; it cannot be moved."""
    original = FIXTURES / "roottask.elf"
    _, segments = elf_patch.load_segments(original)
    lowest, last = min(s[0] for s in segments), max(s[1] for s in segments)
    linked = Path(tmp) / original.name
    shift = zcu102_view.LOW_BASE - last // PAGE_SIZE * PAGE_SIZE
    elf_patch.relinked(original, linked, lowest + shift, movable=False)
    return manifest().replace(str(original), str(linked))


CASES += [
    # The firmware's map is read into the loader's own memory: an allocation after the packing
    # would take the page of the module packed last, and its digest would change.
    Case("no_allocation_after_placement", packed_below_pool(0xaa, SMALL_RAM_MIB), preset=0xaa,
         runner=SMALL_RAM,
         expect=["  Moving up to 5 modules behind ", "Presetting memory ", "TK: result PASS"]),
    # On a 64 MiB board, RAM claimed up to 128 MiB repeats the board's, the firmware's tables
    # at its top: the packing finds no memory it may write and names what the map leaves out.
    Case("undescribed_ram", manifest(cmdline="-mem=128M@0 -modaddr 0x7e00000"), status=RESET_STATUS,
         runner=["--ram", "64", "--answer", "Key press reboots...=r"], digests=False,
         expect=["  RAM: 0000000000000000 - 0000000007ffffff: 131072kB\r\n",
                 "fatal: could not find free RAM region for modules\r\n",
                 "  0000000004000000 - 00000000f7ffffff not in the firmware's memory map\r\n",
                 "Key press reboots...", "Rebooting.\r\n"],
         absent=["  moving module ", "  Loading ", "TK: "]),
    # The loader's region starts at its headers: a segment there overlaps it.
    Case("segment_on_loader_headers", on_loader_headers, status=RESET_STATUS,
         runner=["--answer", "Key press reboots...=r"], digests=False,
         expect=["/roottask.elf\r\n", "  New region for list regions:", " Boot   quillmark\r\n",
                 "region overlap", "Key press reboots...", "Rebooting.\r\n"],
         absent=["  Moving up to ", "  Loading ", "TK: "]),
]

# TF-A and U-Boot on the emulated ZCU102, booting the image from the SD card. U-Boot enters the
# loader at EL2 with the MMU and data cache on, having placed the image near the top of RAM; the
# loader's hand-off is the test firmware's.
UBOOT = ["--firmware", "u-boot"]
UBOOT_START = ["NOTICE:  BL31: v2.8", "U-Boot 2023.01", "EL Level:\tEL2",
               "Found EFI removable media binary efi/boot/bootaa64.efi", "EFI Vq::Quillmark"]
UBOOT_CPU = {"el": "2", "mmu": "1", "dcache": "1"}
CASES += [
    Case("uboot_demo", manifest_file=FIXTURES / "demo.manifest", runner=UBOOT,
         expect=[*UBOOT_START, "\r\nVq Quillmarker\r\n", "  Build: #", ram_size_line(2048),
                 "  Total RAM: 2048MB\r\n", "  Moving up to 5 modules behind 1100000\r\n",
                 "  found node 0 kernel info page (via ELF) at ", "Regions of list 'regions'",
                 "  Starting kernel ", "TK: md 0x1 0x7fffffff\r\n", "TK: veltor entered",
                 "TK: roottask entered", "TK: result PASS"],
         fields={**CASES[0].fields, "cpu": UBOOT_CPU, "mbi": {"flags": "0x0", "count": "5"}}),
    Case("uboot_kernel_options",
         manifest(kernel_args="-nozeb -kmemsize=0x4000 -zeb_cmd=go,now -utest_opts=xyz"), runner=UBOOT,
         expect=["TK: feature \"utest_opts=xyz", "TK: result PASS"],
         fields={"opts": {"flags": "0xf20020", "kmemsize": "16384", "zeb_cmd": "go,now"}}),
    Case("uboot_hyp_kernel_on_el2", manifest(kernel="kernel-hyp.elf"), runner=[*UBOOT, "--el2"],
         expect=["TK: feature \"arm:hyp\"", "TK: result PASS"], fields={"cpu": UBOOT_CPU}),
    Case("uboot_ram1024", manifest(), runner=[*UBOOT, "--ram", "1024"],
         expect=["DRAM:  1 GiB", ram_size_line(1024), "  Total RAM: 1024MB\r\n",
                 "TK: md 0x1 0x3fffffff\r\n", "TK: result PASS"]),
    Case("uboot_presetmem", manifest(cmdline="-presetmem=0x1ff"), preset=0xff,
         runner=[*UBOOT, *UBOOT_SMALL_RAM],
         expect=["Presetting memory ", " to '0xff'\r\n", "TK: result PASS"]),
    # The reset asks TF-A, which waits for the power management unit QEMU does not have: the
    # runner ends the run.
    Case("uboot_no_kernel", manifest(kernel=None), status=RESET_HUNG_STATUS, tool=["--force"],
         runner=[*UBOOT, "--answer", "Key press reboots...=r"],
         expect=["  Total RAM: 2048MB\r\n", "No kernel module available\r\n",
                 "\r\n\x1b[1mKey press reboots...\x1b[m\r\n", "Rebooting.\r\n"],
         absent=["TK: "], digests=False),
]

VIRT_FIELDS = {"kip": {"platform": "qemu-virt"},
               "uart": {"clock": "24000000", "baud": "115200", "irq": "33", "shift": "0",
                        "access": "2", "base": "0x9000000"},
               "cpu": {"el": "1", "mmu": "0", "dcache": "0", "daif": "0x3c0"}}
VIRT_DEMO = ["EFI Vq::Quillmark", "\r\nVq Quillmarker\r\n", "  RAM: 0000000040", "  Total RAM: ",
             "  Loading ", "Regions of list 'regions'", "  Starting kernel ", "TK: veltor entered",
             "TK: roottask entered", "TK: result PASS"]
VIRT_CHECKS = (firmware_view.check_memory, firmware_view.check_video,
               firmware_view.check_placements_off_firmware,
               firmware_view.root_task_moved(FIXTURES / "roottask.elf"))
PROBE = FIXTURES / "uefi-probe.efi"

CASES += [
    Case("demo_edk2", manifest_file=FIXTURES / "demo.manifest", board="qemu-virt",
         runner=["--firmware", "edk2", "--display", "none"], expect=VIRT_DEMO, fields=VIRT_FIELDS,
         checks=VIRT_CHECKS),
    Case("demo_uboot", manifest_file=FIXTURES / "demo.manifest", board="qemu-virt",
         runner=["--firmware", "u-boot", "--display", "none"], expect=VIRT_DEMO, fields=VIRT_FIELDS,
         checks=VIRT_CHECKS),
    Case("ramfb", manifest(), board="qemu-virt", runner=["--firmware", "edk2", "--display", "ramfb"],
         expect=["TK: video ", "TK: result PASS"], fields=VIRT_FIELDS, checks=VIRT_CHECKS),
    Case("virtio_gpu", manifest(), board="qemu-virt",
         runner=["--firmware", "edk2", "--display", "virtio-gpu"], expect=["TK: result PASS"],
         fields=VIRT_FIELDS, checks=VIRT_CHECKS),
    Case("no_acpi", manifest(), board="qemu-virt", runner=["--firmware", "edk2", "--no-acpi"],
         expect=["No RSDP found in EFI system table", "TK: result PASS"], fields=VIRT_FIELDS,
         checks=VIRT_CHECKS),
    Case("hyp_kernel_on_el2", manifest(kernel="kernel-hyp.elf"), board="qemu-virt",
         runner=["--firmware", "edk2", "--el2"], expect=["TK: feature \"arm:hyp\"", "TK: result PASS"],
         fields={**VIRT_FIELDS, "cpu": {"el": "2", "mmu": "0", "dcache": "0", "daif": "0x3c0"}}),
]


def boot(image, board, runner, timeout, stderr=None):
    done = subprocess.run([BIN / "quillmark-qemu", image, "--board", board, "--timeout", str(timeout),
                           *runner], stdout=subprocess.PIPE, stderr=stderr)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def run(case, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        path = case.manifest_file or Path(tmp) / f"{case.name}.manifest"
        if not case.manifest_file:
            path.write_text(case.manifest(tmp) if callable(case.manifest) else case.manifest)
        manifest_text = path.read_text()
        for name, size in case.sparse.items():
            with open(Path(tmp) / name, "wb") as f:
                f.truncate(size)
        image = Path(tmp) / f"{case.name}.efi"
        subprocess.run([BIN / "quillmark-image", "build", path, "-o", image, "--board", case.board,
                        *case.tool], check=True)
        if case.image_edit:
            case.image_edit(image)
        status, console = boot(image, case.board, case.runner, max(timeout, case.timeout))
        items = report(console)
        digest_problems = check_module_digests(manifest_text, path.parent, items, case.preset) \
            if case.digests else []
    problems = []
    if status != case.status:
        problems.append(f"status {status}, expected {case.status}")
    problems += [f"missing (in order): {text!r}" for text in missing_in_order(console, case.expect)]
    problems += [f"unexpected: {text!r}" for text in case.absent if text in console]
    for kind, wanted in case.fields.items():
        got = first(items, kind) or {}
        problems += [f"TK: {kind} {key}={got.get(key)}, expected {value}"
                     for key, value in wanted.items() if got.get(key) != value]
    problems += digest_problems
    problems += check_entry_addresses(console, items)
    if case.checks:
        view = None
        if case.board == "qemu-virt":
            # The probe switches the machine off; the runner's note on that is no news.
            _, probe_console = boot(PROBE, case.board, case.runner, timeout, stderr=subprocess.DEVNULL)
            view = firmware_view.Firmware_view(probe_console)
        problems += [p for check in case.checks for p in check(console, items, view)]
    return console, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--timeout", type=int, default=120)
    args = parser.parse_args()
    if args.list:
        print("\n".join(f"{c.board}.{c.name}" for c in CASES))
        return 0
    chosen = [c for c in CASES if args.case in (None, f"{c.board}.{c.name}")]
    if not chosen:
        print(f"no case {args.case}", file=sys.stderr)
        return 2
    failed = 0
    for case in chosen:
        console, problems = run(case, args.timeout)
        if problems:
            failed += 1
            sys.stdout.write(console)
            print(f"\nFAIL {case.board}.{case.name}:\n  " + "\n  ".join(problems))
        else:
            print(f"ok {case.board}.{case.name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
