#!/usr/bin/env python3
"""The demo on both boards, once simulated by `quillmark-image simulate` and once booted by
quillmark-qemu (qemu-virt under EDK2, zynqmp under the project's test firmware). For each board:

- the loader's lines, from its first ("EFI Vq::Quillmark") to the kernel's start, are equal line
  for line, apart from the one line the emulated boot alone has as it is (EMULATED_ONLY);
- the test firmware's own lines ("FW: ..."), which the simulation prints as the firmware would,
  are equal, so that the simulated firmware's ranges follow the real one's;
- the simulation's decoded hand-off says what the test kernel reports from its side ("TK: ...");
- the picture `simulate --map` draws is the one quillmark-map draws from the boot's transcript,
  apart from the build line.

Each board boots with its default RAM and with a small one. Then the comparison itself is shown
to see a real difference: the simulation with another RAM size than the default boot's must
disagree with that boot."""
import argparse
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The loader's line that may differ for what the host cannot reproduce: the build line (the
# simulation runs the host build of the loader's sources, whose build number, date and compiler
# are that build's, not those of the loader in the image).
EMULATED_ONLY = re.compile(r"  Build: #")
# The build line in a picture.
PICTURE_BUILD_LINE = re.compile(r"<text [^>]*>Build: #[^<]*</text>")

BOARDS = {"qemu-virt": ["--firmware", "edk2"], "zynqmp": []}
# The boots, each with its RAM (None: the runner's default). The small ones take the other
# branches: EDK2 keeps its memory at the top of the first 64 MiB, and on zynqmp the RAM probe
# finds the RAM repeating in its window.
CASES = [("qemu-virt", None), ("qemu-virt", "128"), ("zynqmp", None), ("zynqmp", "64")]
# A RAM size other than each board's default, for the check that a difference is seen.
OTHER_RAM = {"qemu-virt": "1024", "zynqmp": "1024"}

DESCRIPTOR_TYPES = {"RAM": 1, "kernel": 2, "root pager": 3, "info": 0xd, "root task": 0xe, "arch": 0xf}
MODULE_TYPES = {"module": 0, "kernel": 1, "root pager": 2, "root task": 3}


def lines_of(transcript):
    return [line.rstrip("\r") for line in transcript.splitlines()]


def loader_lines(lines):
    """The lines from the loader's first through the kernel's start, without the others."""
    first = lines.index("EFI Vq::Quillmark")
    last = next(i for i, line in enumerate(lines) if line.startswith("  Starting kernel "))
    return [line for line in lines[first:last + 1] if not EMULATED_ONLY.match(line)]


def firmware_lines(lines):
    return [line for line in lines if line.startswith("FW: ")]


def kernel_view(lines):
    """What the test kernel reports of its hand-off, as comparable facts."""
    facts = {"md": [], "feature": [], "mod": []}
    for line in lines:
        if m := re.match(r"TK: kip node=(\d+) version=(\S+) veltor_ip=(\S+) root_task_ip=(\S+) mbi=(\S+)", line):
            facts["kip"] = tuple(int(v, 0) for v in m.groups())
        elif m := re.match(r"TK: md (\S+) (\S+)$", line):
            facts["md"].append((int(m[1], 0), int(m[2], 0)))
        elif m := re.match(r'TK: opts flags=(\S+) kmemsize=(\d+) tbuf_entries=(\d+) out_buf=(\d+) node=(\d+) '
                           r'cpu_boot=(\S+) zeb_cmd="(.*)"$', line):
            facts["opts"] = tuple(int(v, 0) for v in m.groups()[:6]) + (m[7],)
        elif m := re.match(r"TK: uart clock=(\d+) baud=(\d+) irq=(\d+) shift=(\d+) access=(\d+) base=(\S+)$", line):
            facts["uart"] = tuple(int(v, 0) for v in m.groups())
        elif m := re.match(r'TK: feature "(.*)"$', line):
            facts["feature"].append(m[1])
        elif m := re.match(r"TK: mbi flags=(\S+) count=(\d+) vbe_ctrl=(\S+) vbe_mode=(\S+)$", line):
            facts["mbi"] = tuple(int(v, 0) for v in m.groups())
        elif m := re.match(r'TK: mod (\d+) type=(\d+) start=(\S+) end=(\S+) crc32=\S+ cmdline="(.*)"$', line):
            facts["mod"].append((int(m[1]), int(m[2]), int(m[3], 0), int(m[4], 0), m[5]))
    return facts


def simulated_view(lines):
    """The same facts, from the simulation's decoded hand-off."""
    facts = {"md": [], "feature": [], "mod": []}
    kip = {}
    opts = {}
    types = "|".join(DESCRIPTOR_TYPES)
    for line in lines[lines.index("The hand-off as the kernel finds it"):]:
        if m := re.match(r"Node (\d+): kernel info page", line):
            kip["node"] = int(m[1])
        elif m := re.match(r"  version +(\S+) ", line):
            kip["version"] = int(m[1], 0)
        elif m := re.match(r'  feature +"(.*)"$', line):
            facts["feature"].append(m[1])
        elif m := re.match(r"  (root pager|root task) entry +(\S+)$", line):
            kip[m[1]] = int(m[2], 0)
        elif m := re.match(r"  MBI +(\S+)$", line):
            kip["mbi"] = int(m[1], 0)
        elif m := re.match(rf"    ([0-9a-f]{{16}}) - ([0-9a-f]{{16}}) +\S+ \S+ +({types}) +subtype (\d+)(, flagged)?$", line):
            word0 = int(m[1], 16) | DESCRIPTOR_TYPES[m[3]] | int(m[4]) << 4 | (0x100 if m[5] else 0)
            facts["md"].append((word0, int(m[2], 16)))
        elif m := re.match(r"Node (\d+): kernel options", line):
            opts["node"] = int(m[1])
        elif m := re.match(r"  flags +(\S+):", line):
            opts["flags"] = int(m[1], 0)
        elif m := re.match(r"  kmemsize (\d+), tbuf_entries (\d+), out_buf (\d+)$", line):
            opts["values"] = tuple(int(v) for v in m.groups())
        elif m := re.match(r"  UART +base (\S+), clock (\d+) Hz, (\d+) baud, irq (\d+), shift (\d+), access (\d+)$", line):
            base, *rest = (int(v, 0) for v in m.groups())
            facts["uart"] = (*rest, base)
        elif m := re.match(r"  CPU boot address (\S+)$", line):
            opts["cpu_boot"] = int(m[1], 0)
        elif m := re.match(r'  zeb_cmd +"(.*)"$', line):
            opts["zeb_cmd"] = m[1]
        elif m := re.match(r"Module information block \(MBI\) at \S+: (\d+) modules, flags (\S+), "
                           r"VBE controller (\S+), VBE mode (\S+)$", line):
            count, flags, controller, mode = (int(v, 0) for v in m.groups())
            facts["mbi"] = (flags, count, controller, mode)
        elif m := re.match(r'  +(\d+) (module|kernel|root pager|root task) +([0-9a-f]{16}) - ([0-9a-f]{16}) '
                           r'+\S+ \S+ +"(.*)"$', line):
            facts["mod"].append((int(m[1]), MODULE_TYPES[m[2]], int(m[3], 16), int(m[4], 16) + 1, m[5]))
    if kip:
        facts["kip"] = (kip.get("node"), kip.get("version"), kip.get("root pager"), kip.get("root task"),
                        kip.get("mbi"))
    if opts:
        kmemsize, tbuf_entries, out_buf = opts.get("values", (None,) * 3)
        facts["opts"] = (opts.get("flags"), kmemsize, tbuf_entries, out_buf, opts.get("node"),
                         opts.get("cpu_boot"), opts.get("zeb_cmd"))
    return facts


def first_difference(name, ours, theirs):
    for n, (a, b) in enumerate(zip(ours + [None] * len(theirs), theirs + [None] * len(ours))):
        if a != b:
            return f"{name}, entry {n}: simulated {a!r}, emulated {b!r}"
    return None


def differences(simulated, emulated):
    """Where the simulated transcript disagrees with the emulated boot's, one line per part."""
    ours, theirs = lines_of(simulated), lines_of(emulated)
    found = [first_difference("loader line", loader_lines(ours), loader_lines(theirs)),
             first_difference("firmware line", firmware_lines(ours), firmware_lines(theirs))]
    sim, kernel = simulated_view(ours), kernel_view(theirs)
    for key in ("kip", "md", "opts", "uart", "feature", "mbi", "mod"):
        if key not in kernel:
            found.append(f"the test kernel reported no {key}")
        elif isinstance(kernel[key], list):
            found.append(first_difference(f"hand-off {key}", sim[key], kernel[key]))
        elif sim.get(key) != kernel[key]:
            found.append(f"hand-off {key}: simulated {sim.get(key)!r}, the kernel saw {kernel[key]!r}")
    return [f for f in found if f]


def pictures_differ(map_tool, simulated_svg, emulated, title, work):
    """Whether the simulation's picture differs from the one drawn from the boot's transcript."""
    emulated_svg = Path(work) / "emulated.svg"
    subprocess.run([map_tool, "-o", emulated_svg, "--title", title], input=emulated.encode(),
                   check=True, timeout=60)
    ours, theirs = (PICTURE_BUILD_LINE.sub("", path.read_text()) for path in (simulated_svg, emulated_svg))
    return ours != theirs


def simulate(tool, image, *options):
    started = time.monotonic()
    run = subprocess.run([tool, "simulate", image, *options], capture_output=True, text=True,
                         errors="replace", timeout=60)
    return run, time.monotonic() - started


def waiting_manifest(manifest):
    """The manifest with "-wait" on the loader's command line, its files named from anywhere."""
    lines = []
    for line in manifest.read_text().splitlines():
        words = line.split()
        if words and words[0] in MODULE_TYPES.keys() | {"veltor", "roottask"}:
            line = line.replace(words[1], str(manifest.parent / words[1]), 1)
        elif words and words[0] == "cmdline":
            line += " -wait"
        lines.append(line)
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True, help="the tools' folder")
    parser.add_argument("--manifest", type=Path, required=True)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    tool = args.bin / "quillmark-image"

    failed = False
    with tempfile.TemporaryDirectory() as work:
        for board in BOARDS:
            subprocess.run([tool, "build", args.manifest, "-o", Path(work) / f"demo-{board}.efi", "--board", board],
                           check=True, timeout=60)
        for board, ram in CASES:
            name = f"{board} with {ram + ' MiB' if ram else 'the default RAM'}"
            image = Path(work) / f"demo-{board}.efi"
            ram_options = ["--ram", ram] if ram else []
            svg = Path(work) / f"simulated-{board}-{ram}.svg"
            simulated, seconds = simulate(tool, image, "--map", svg, *ram_options)
            emulated = subprocess.run([args.bin / "quillmark-qemu", image, *BOARDS[board], *ram_options],
                                      capture_output=True, text=True, errors="replace", timeout=args.timeout)
            print(f"--- {name}: simulated in {seconds:.3f} s")
            sys.stdout.write(simulated.stdout)
            if simulated.returncode != 0 or emulated.returncode != 0:
                sys.stdout.write(emulated.stdout + emulated.stderr + simulated.stderr)
                print(f"FAIL: {name}: the simulation or the boot did not reach the kernel", file=sys.stderr)
                failed = True
                continue
            found = differences(simulated.stdout, emulated.stdout)
            if pictures_differ(args.bin / "quillmark-map", svg, emulated.stdout,
                               f"{image.name} on {board}, simulated", work):
                found.append(f"the picture of {svg.name} is not the one drawn from the boot's transcript")
            for f in found:
                print(f"FAIL: {name}: {f}", file=sys.stderr)
            failed = failed or bool(found)
            if not found:
                print(f"{name}: the {len(loader_lines(lines_of(simulated.stdout)))} loader lines, the firmware's "
                      "lines, the hand-off and the picture agree")
            if ram:
                continue
            other, _ = simulate(tool, image, "--ram", OTHER_RAM[board])
            if other.returncode != 0 or not differences(other.stdout, emulated.stdout):
                print(f"FAIL: {name}: the simulation with --ram {OTHER_RAM[board]} is not told apart "
                      "from the boot", file=sys.stderr)
                failed = True
        # Someone presses a key whenever the simulated loader waits for one, on both boards.
        waiting = Path(work) / "waiting.manifest"
        waiting.write_text(waiting_manifest(args.manifest))
        for board in BOARDS:
            image = Path(work) / f"waiting-{board}.efi"
            subprocess.run([tool, "build", waiting, "-o", image, "--board", board], check=True, timeout=60)
            try:
                run, _ = simulate(tool, image)
            except subprocess.TimeoutExpired:
                run = None
            if run is None or run.returncode != 0 or "    ...going on." not in run.stdout:
                print(f"FAIL: {board}: the simulation did not go on past \"-wait\"", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
