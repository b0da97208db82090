#!/usr/bin/env python3
"""The loader's cache maintenance as the emulated processor executes it. QEMU keeps no cache, so
a boot shows nothing of a missing clean; instead gdb stops the demo's boot on the emulated ZynqMP
(MMU and data cache on, as on a board) at every line the loader cleans and reads the operand of
the clean, the line size it stepped by and the instructions of the instruction-cache step, then
lets the kernel run. Every region of the hand-off the loader prints must be cleaned line by line
at the size the processor reports, all of it before the instruction cache's invalidation, and
that before the kernel's entry."""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from gdb_session import GDB_HINT, free_port
from tree import BIN, FIXTURES, ROOT

# Run inside gdb: records each stop in order and writes them to the file named by `log`.
GDB_SCRIPT = r'''
import gdb, json
steps = []

class Record(gdb.Breakpoint):
    def __init__(self, where, kind):
        super().__init__(where, internal=True)
        self.kind = kind
    def stop(self):
        frame = gdb.selected_frame()
        step = {"kind": self.kind, "x0": int(frame.read_register("x0")) & (2**64 - 1)}
        if self.kind == "sync":
            step["code"] = gdb.execute("x/5i $pc", to_string=True)
        if self.kind == "line size":
            step["ctr_el0"] = int(gdb.parse_and_eval("$CTR_EL0")) & (2**64 - 1)
        steps.append(step)
        return self.kind == "entry"

# The line size is what the processor's register gives: read where the walk receives it, behind
# its call, beside the register itself. The image is not loaded yet: its file tells the code.
gdb.execute("set trust-readonly-sections on")
walk = gdb.execute("disassemble clean_data_range", to_string=True).splitlines()
gdb.execute("set trust-readonly-sections off")
for i, text in enumerate(walk):
    if "bl" in text.split() and "data_cache_line_size" in text:
        Record("*" + walk[i + 1].split()[0].lstrip("=>"), "line size")
Record("clean_data_line", "clean")
Record("synchronize_instruction_fetch", "sync")
Record("call_entry", "entry")
gdb.execute("continue")
gdb.execute("disassemble clean_data_line")
with open(log, "w") as f:
    json.dump(steps, f)
'''

REGION = re.compile(r"\r\n    \[ *([0-9a-f]+), *([0-9a-f]+)\] ")


def probe(image, tmp):
    """(console, steps, gdb's output) of one boot."""
    script, log = Path(tmp) / "probe.py", Path(tmp) / "steps.json"
    script.write_text(f"log = {str(log)!r}\n" + GDB_SCRIPT)
    console_file = Path(tmp) / "console.txt"
    with open(console_file, "wb") as console:
        runner = subprocess.Popen([BIN / "quillmark-qemu", image, "--board", "zynqmp", "--gdb",
                                   "--gdb-port", str(free_port()), "--timeout", "600"],
                                  stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.PIPE,
                                  text=True)
        try:
            notes = ""
            while not GDB_HINT.search(notes):
                line = runner.stderr.readline()
                if not line:
                    return notes, [], ""
                notes += line
            command = GDB_HINT.search(notes).group(1)
            gdb = subprocess.run(["sh", "-c", f"{command} -batch -x {script}"], cwd=ROOT,
                                 capture_output=True, text=True, timeout=600)
            # Detached, the machine runs on into the kernel, which ends the run.
            runner.wait(timeout=120)
        finally:
            runner.terminate()
            runner.wait(timeout=30)
    steps = json.loads(log.read_text()) if log.exists() else []
    return console_file.read_bytes().decode("utf-8", "replace"), steps, gdb.stdout + gdb.stderr


def check(console, steps, gdb_output):
    problems = []
    regions_at = console.rfind("Regions of list 'regions'")
    regions = [(int(b, 16), int(e, 16)) for b, e in REGION.findall(console[regions_at:])]
    kinds = [s["kind"] for s in steps]
    if not regions or "entry" not in kinds or "sync" not in kinds:
        return [f"no complete boot: {len(regions)} regions, steps {sorted(set(kinds))}\n{gdb_output}"]
    sync, entry = kinds.index("sync"), kinds.index("entry")
    if kinds.count("sync") != 1 or not sync < entry or any(k != "entry" for k in kinds[sync + 1:]):
        problems.append(f"the instruction cache step is not the last before the entry: {kinds[sync - 2:]}")
    sizes = [s for s in steps[:sync] if s["kind"] == "line size"]
    ctr = sizes[0]["ctr_el0"] if sizes else None
    line = 4 << ((ctr >> 16) & 0xf) if ctr is not None else None
    if not sizes or any(s["x0"] != line for s in sizes):
        problems.append(f"line sizes {[s['x0'] for s in sizes]}, CTR_EL0 {ctr} gives {line}")
        return problems
    lines = [s["x0"] for s in steps[:sync] if s["kind"] == "clean"]
    if any(a % line for a in lines):
        problems.append(f"operands off the {line}-byte lines: {[hex(a) for a in lines if a % line][:5]}")
    cleaned = set(lines)
    for begin, end in regions:
        missing = [a for a in range(begin // line * line, end + 1, line) if a not in cleaned]
        if missing:
            problems.append(f"region {begin:#x}-{end:#x}: {len(missing)} lines not cleaned, "
                            f"first {missing[0]:#x}")
    code = [l.split(":", 1)[1].split() for l in steps[sync]["code"].splitlines() if ":" in l]
    want = [["dsb", "sy"], ["ic", "iallu"], ["dsb", "sy"], ["isb"], ["ret"]]
    if [c[:2] if c[0] != "isb" and c[0] != "ret" else c[:1] for c in code] != want:
        problems.append(f"the instruction cache step runs {code}")
    if not re.search(r"dc\s+cvac, x0\n.*ret", gdb_output):
        problems.append(f"clean_data_line is not DC CVAC of its operand:\n{gdb_output}")
    if "TK: result PASS" not in console:
        problems.append("the kernel did not report PASS")
    print(f"{len(lines)} lines of {line} bytes cleaned over {len(regions)} regions before "
          f"the instruction cache step")
    return problems


def main():
    with tempfile.TemporaryDirectory() as tmp:
        image = Path(tmp) / "demo.efi"
        subprocess.run([BIN / "quillmark-image", "build", FIXTURES / "demo.manifest", "-o", image,
                        "--board", "zynqmp"], check=True)
        return verdict.report(check(*probe(image, tmp)))


if __name__ == "__main__":
    sys.exit(main())
