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


def geometry_problems(picture, tmp):
    """The picture renders, and its geometry holds: every label inside its box, every box on the
    canvas, no two boxes overlapping unless one is nested inside the other."""
    problems = []
    png = Path(tmp) / "picture.png"
    rendered = subprocess.run(["rsvg-convert", picture, "-o", png], capture_output=True, text=True)
    if rendered.returncode != 0 or not png.is_file() or png.stat().st_size == 0:
        problems.append(f"the picture does not render: {rendered.stderr}")
    root = ET.parse(picture).getroot()
    width = float(root.get("width"))
    svg = "{http://www.w3.org/2000/svg}"
    boxes = [tuple(float(r.get(k)) for k in ("x", "y", "width", "height")) for r in root.iter(svg + "rect")
             if r.get("stroke") and float(r.get("width")) > 20]
    for x, y, w, h in boxes:
        if x < 0 or x + w > width:
            problems.append(f"a box at {x},{y} runs off the canvas")
    for i, (x, y, w, h) in enumerate(boxes):
        for x2, y2, w2, h2 in boxes[i + 1:]:
            nested = x <= x2 and x2 + w2 <= x + w or x2 <= x and x + w <= x2 + w2
            if y < y2 + h2 and y2 < y + h and not nested:
                problems.append(f"the boxes at {x},{y} and {x2},{y2} overlap")
    for text in root.iter(svg + "text"):
        tx, ty, label = float(text.get("x")), float(text.get("y")), text.text or ""
        holder = [b for b in boxes if b[0] < tx < b[0] + b[2] and b[1] < ty < b[1] + b[3]]
        end = tx + CHAR_WIDTH * len(label)
        if holder and end > holder[0][0] + holder[0][2]:
            problems.append(f"the label {label!r} runs out of its box")
        if end > width:
            problems.append(f"the text {label!r} runs off the canvas")
    return problems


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
