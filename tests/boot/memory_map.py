#!/usr/bin/env python3
"""The picture of the hand-off: the demo booted with `quillmark-qemu --map` on zynqmp must show
the RAM, every region of the loader's final regions list by address, type and name, the node's
KIP and kernel options record at the addresses the loader found them, the MBI, and each module's
record where the test kernel finds it in the MBI. The picture the README shows,
docs/demo-zynqmp.svg, must be this picture (`make picture` draws it anew). A transcript that
stops before the hand-off draws nothing; hostile transcripts and outputs (bytes that are no
UTF-8 in a module's name, the transcript as the output, a full device) end with a message and
status 1 and harm no file."""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

import verdict
from tree import BIN, FIXTURES, ROOT

COMMITTED_PICTURE = ROOT / "docs" / "demo-zynqmp.svg"
# A character of the picture's monospace font at its size, as the picture tool fits labels.
CHAR_WIDTH = 7.2


def expected_rows(console):
    """The rows the picture must have, each as its address and its label, read from the
    transcript and the test kernel's report."""
    regions = console[console.rindex("Regions of list 'regions'"):]
    rows = [(f"{int(begin, 16):#010x} - {int(end, 16):#010x}", "MBI (mbi_rt)" if name == "mbi_rt" else f"{kind} {name}")
            for begin, end, kind, name in re.findall(
                r"^    \[ *([0-9a-f]+), *([0-9a-f]+)\] \{ *[0-9a-f]+\} (\w+) +(\S+)", regions, re.MULTILINE)]
    for what, address in re.findall(r"found node 0 kernel (info page|options) \(via ELF\) at (0x[0-9a-f]+)", console):
        rows.append((f"{int(address, 16):#010x}", "node 0 KIP" if what == "info page" else "node 0 kernel options"))
    for index, start, end, name in re.findall(
            r'^TK: mod (\d+) .*start=(0x[0-9a-f]+) end=(0x[0-9a-f]+) .*cmdline="([^" ]*)', console, re.MULTILINE):
        rows.append((f"{int(start, 16):#010x} - {int(end, 16) - 1:#010x}", f"module {index} {name}"))
    return rows


def picture_rows(path):
    """The picture's texts, line by line as drawn (by their height on the page)."""
    lines = {}
    for text in ET.parse(path).getroot().iter("{http://www.w3.org/2000/svg}text"):
        lines.setdefault(int(text.get("y")), []).append((int(text.get("x")), text.text or ""))
    return [[t for _, t in sorted(line)] for _, line in sorted(lines.items())]


def without_build(path):
    """The picture without its build line, which changes with every commit."""
    return re.sub(rb"<text[^>]*>Build: [^<]*</text>", b"", path.read_bytes())


SVG = "{http://www.w3.org/2000/svg}"
# How far a line of the picture's 12-pixel font reaches above and below its baseline.
ASCENT, DESCENT = 10, 3


def drawn_boxes(root):
    """Each box of the picture with its label: (x, y, width, height, label)."""
    return [tuple(float(g.find(SVG + "rect").get(k)) for k in ("x", "y", "width", "height"))
            + (g.find(SVG + "text").text or "",) for g in root.iter(SVG + "g")]


def inside(inner, outer):
    return (outer[0] <= inner[0] and inner[0] + inner[2] <= outer[0] + outer[2]
            and outer[1] <= inner[1] and inner[1] + inner[3] <= outer[1] + outer[3])


def meet(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def geometry_problems(picture, tmp):
    """The picture renders, and its geometry holds: every box on the canvas, no two boxes
    overlapping unless one lies inside the other, every label inside its box and clear of the
    boxes nested in it, every other text clear of every box."""
    problems = []
    png = Path(tmp) / "picture.png"
    rendered = subprocess.run(["rsvg-convert", picture, "-o", png], capture_output=True, text=True)
    if rendered.returncode != 0 or not png.is_file() or png.stat().st_size == 0:
        problems.append(f"the picture does not render: {rendered.stderr}")
    root = ET.parse(picture).getroot()
    width = float(root.get("width"))
    boxes = drawn_boxes(root)
    if not boxes:
        problems.append("the picture has no boxes")
    for x, y, w, h, label in boxes:
        if x < 0 or x + w > width:
            problems.append(f"the box of {label!r} runs off the canvas")
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if meet(a, b) and not inside(a, b) and not inside(b, a):
                problems.append(f"the boxes of {a[4]!r} and {b[4]!r} overlap")
    owners = {id(g.find(SVG + "text")): box for g, box in zip(root.iter(SVG + "g"), boxes)}
    for text in root.iter(SVG + "text"):
        tx, ty, label = float(text.get("x")), float(text.get("y")), text.text or ""
        extent = (tx, ty - ASCENT, CHAR_WIDTH * len(label), ASCENT + DESCENT)
        if tx + extent[2] > width:
            problems.append(f"the text {label!r} runs off the canvas")
        own = owners.get(id(text))
        if own is not None and not inside(extent, own):
            problems.append(f"the label {label!r} runs out of its box")
        others = [b for b in boxes if b is not own and not (own is not None and inside(own, b))]
        if any(meet(extent, b) for b in others):
            problems.append(f"the text {label!r} lies over a box not its own")
    return problems


# Regions nested in others as on qemu-virt (an Info ACPI region inside an Arch ACPI region, the
# same range twice, three deep, a name too long for its box), and a firmware whose lasting
# ranges lie in the RAM the kernel receives: in free memory, and across a region's edge.
NESTED = """FW: runtime code 0x3000-0x3fff
FW: ACPI tables 0x9000-0xbfff
FW: stack 0x4000-0x4fff
  RAM: 0000000000000000 - 000000000000ffff: 64kB
Regions of list 'regions'
    [     1000,     1fff] {     1000} Kern   kernel
    [     6000,     9fff] {     4000} Arch   ACPI
    [     6000,     6fff] {     1000} Info   ACPI
    [     6000,     6fff] {     1000} Info   RSDP
    [     6800,     68ff] {      100} Boot   deep
    [     8000,     8fff] {     1000} Info   tables
    [     8000,     80ff] {      100} Boot   a-name-too-long-for-a-box-nested-two-deep-so-the-picture-must-cut-it
  found node 0 kernel info page (via ELF) at 0x1000
"""
# Each label of the picture above, and the label of the box it must lie in (None: in none).
NESTED_PARENTS = {
    "Kern kernel": None, "node 0 KIP, 760 B": "Kern kernel", "Arch ACPI": None,
    "Info ACPI": "Arch ACPI", "Info RSDP": "Info ACPI", "Boot deep": "Info RSDP",
    "Info tables": "Arch ACPI",
    "Boot a-name-too-long-for-a-box-nested-two-deep-so-the-picture-must-cut-it": "Info tables",
    "firmware runtime code, handed over as RAM": None,
}
FIRMWARE_PIECES = [("0x00009000 - 0x00009fff", "Arch ACPI"), ("0x0000a000 - 0x0000bfff", None)]


def nesting_problems(tmp):
    """The boxes of the NESTED transcript lie each in the box of the smallest entry holding its
    range, the warning bands where the firmware's lasting ranges lie, and the geometry holds."""
    picture = Path(tmp) / "nested.svg"
    done = subprocess.run([BIN / "quillmark-map", "-o", picture], input=NESTED.encode(), capture_output=True)
    if done.returncode != 0:
        return [f"the nested regions were not drawn: {done.stderr!r}"]
    root = ET.parse(picture).getroot()
    boxes = drawn_boxes(root)

    def parent(box):
        holders = [b for b in boxes if b is not box and inside(box, b)]
        return min(holders, key=lambda b: b[2] * b[3])[4] if holders else None

    def wanted(label):
        """The label a box's label was cut from, and the box it must lie in."""
        return next(((whole, holder) for whole, holder in NESTED_PARENTS.items()
                     if whole.startswith(label.removesuffix("\u2026"))), (label, "no box"))

    problems = [f"the box of {b[4]!r} lies in {parent(b)!r}, not {wanted(b[4])[1]!r}"
                for b in boxes if not b[4].startswith("firmware ACPI") and parent(b) != wanted(b[4])[1]]
    drawn = {wanted(b[4])[0] for b in boxes}
    problems += [f"no box {label!r}" for label in NESTED_PARENTS if label not in drawn]
    addresses = {float(t.get("y")): t.text for t in root.iter(SVG + "text") if t.get("x") == "10"}
    pieces = sorted((addresses.get(float(g.find(SVG + "text").get("y"))), parent(box))
                    for g, box in zip(root.iter(SVG + "g"), boxes) if box[4] == "firmware ACPI tables, handed over as RAM")
    if pieces != FIRMWARE_PIECES or any("stack" in label for label in drawn):
        problems.append(f"the firmware's ACPI tables drawn as {pieces}; the boxes {sorted(drawn)}")
    return problems + geometry_problems(picture, tmp)



def hostile_inputs(tmp):
    """The demo with a module named in bytes that are no UTF-8 and a control character, booted
    with --map, then its transcript drawn through each spelling of the output."""
    problems = []
    manifest = tmp / "odd.manifest"
    manifest.write_bytes(b"".join(
        f"{kind} {FIXTURES / name}\n".encode() for kind, name in
        (("kernel", "kernel.elf"), ("veltor", "veltor.elf"), ("roottask", "roottask.elf"),
         ("module", "greeting.txt"))) + b"name gr\xff\xfe\x1beeting\n")
    image, picture = tmp / "odd.efi", tmp / "odd.svg"
    subprocess.run([BIN / "quillmark-image", "build", manifest, "-o", image], check=True)
    done = subprocess.run([BIN / "quillmark-qemu", image, "--map", picture, "--timeout", "120"],
                          stdin=subprocess.DEVNULL, capture_output=True)
    transcript = tmp / "odd.txt"
    transcript.write_bytes(done.stdout)
    try:
        labels = [text for row in picture_rows(picture) for text in row]
    except (OSError, ET.ParseError) as e:
        labels = [f"no picture: {e}"]
    if done.returncode != 0 or not any("gr\ufffd\ufffd\ufffdeeting" in label for label in labels):
        problems.append(f"a module name of bytes that are no UTF-8: status {done.returncode}, labels {labels}")

    map_tool = BIN / "quillmark-map"
    expected = picture.read_bytes() if picture.exists() else b""
    title = ["--title", "odd.efi on zynqmp"]
    for output in ("--output={}", "-o{}"):
        spelled = tmp / "spelled.svg"
        run = subprocess.run([map_tool, transcript, output.format(spelled), *title], capture_output=True)
        if run.returncode != 0 or spelled.read_bytes() != expected:
            problems.append(f"quillmark-map {output}: status {run.returncode}, {run.stderr!r}")
        spelled.unlink(missing_ok=True)
    to_stdout = subprocess.run([map_tool, transcript, "-o", "-", *title], capture_output=True)
    if to_stdout.returncode != 0 or to_stdout.stdout != expected:
        problems.append(f"quillmark-map -o -: status {to_stdout.returncode}, {to_stdout.stderr!r}")

    # (output, what stderr says); each ends with status 1 and leaves the files as they were.
    before = transcript.read_bytes()
    picture.write_bytes(b"the old picture")
    for output, message in ((transcript, b"is the transcript; the picture would replace it"),
                            ("/dev/full", b"cannot write /dev/full: No space left on device"),
                            (tmp, b"it is neither a file, a character device nor a FIFO")):
        run = subprocess.run([map_tool, transcript, "-o", output], capture_output=True)
        if run.returncode != 1 or message not in run.stderr or transcript.read_bytes() != before:
            problems.append(f"quillmark-map -o {output}: status {run.returncode}, {run.stderr!r}")
    run = subprocess.run([map_tool, "-o", picture], input=b"no hand-off here\n", capture_output=True)
    if run.returncode != 1 or picture.read_bytes() != b"the old picture":
        problems.append(f"a transcript without the hand-off changed the old picture: status {run.returncode}")
    if sorted(p.name for p in tmp.iterdir() if p.name.startswith(".quillmark-map-")):
        problems.append("quillmark-map left a temporary file")
    return problems


# A gap between two regions that spans the end of one RAM region, a hole and the start of the
# next: its free RAM and its hole are told apart.
SPLIT_GAP = """  RAM: 0000000000000000 - 0000000000000fff: 4kB
  RAM: 0000000000003000 - 0000000000003fff: 4kB
Regions of list 'regions'
    [        0,      7ff] {      800} Kern   kernel
    [     3800,     3fff] {      800} Root   roottask
"""


def gap_labels(transcript):
    done = subprocess.run([BIN / "quillmark-map", "-o", "-"], input=transcript.encode(), capture_output=True)
    root = ET.fromstring(done.stdout.decode()) if done.returncode == 0 else None
    return [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")
            if t.get("fill") == "#777"] if root is not None else [done.stderr.decode()]


def main():
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        image, picture = Path(tmp) / "demo-zynqmp.efi", Path(tmp) / "demo-zynqmp.svg"
        subprocess.run([BIN / "quillmark-image", "build", FIXTURES / "demo.manifest", "-o", image], check=True)
        done = subprocess.run([BIN / "quillmark-qemu", image, "--map", picture, "--timeout", "120"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
        drawn = picture_rows(picture)
        wanted = expected_rows(done.stdout)
        if done.returncode != 0 or len(wanted) < 10:
            problems.append(f"the demo did not boot to the hand-off: status {done.returncode}\n{done.stderr}")
        problems += [f"the picture has no row {address} {label!r}" for address, label in wanted
                     if not any(row[0] == address and row[1].startswith(label) for row in drawn if len(row) > 1)]
        ram = re.search(r"^  RAM: ([0-9a-f]{16}) - ([0-9a-f]{16})", done.stdout, re.MULTILINE)
        if not ram or not any(row[0].startswith(f"RAM: {int(ram[1], 16):#x} - {int(ram[2], 16):#x} ")
                              for row in drawn):
            problems.append("the picture does not name the RAM")

        if not COMMITTED_PICTURE.is_file() or without_build(COMMITTED_PICTURE) != without_build(picture):
            problems.append(f"{COMMITTED_PICTURE.relative_to(ROOT)} is not what the demo draws now: "
                            "`make picture` draws it anew")
        problems += geometry_problems(picture, tmp)
        problems += nesting_problems(tmp)
        entries = [text for row in drawn for text in row if text.startswith("Entries: ")]
        starting = re.search(r"^  Starting kernel (\S+) at ([0-9a-f]+)", done.stdout, re.MULTILINE)
        if not starting or not entries or f"kernel {starting[1]} at 0x{starting[2]}" not in entries[0] \
                or "node 0 root task at 0x" not in entries[0]:
            problems.append(f"the picture does not name the entry points: {entries}")
        problems += hostile_inputs(Path(tmp))
        labels = gap_labels(SPLIT_GAP)
        if labels != ["free: 4 KiB, no RAM: 8 KiB"]:
            problems.append(f"a gap holding RAM and a hole: {labels}")

        stopped = Path(tmp) / "stopped.svg"
        refused = subprocess.run([BIN / "quillmark-map", "-o", stopped], capture_output=True, text=True,
                                 input="No kernel module available\n\n\x1b[1mKey press reboots...\x1b[m\n")
        if refused.returncode != 1 or stopped.exists() or "no final regions list" not in refused.stderr:
            problems.append(f"a transcript without the hand-off: status {refused.returncode}, {refused.stderr}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
