#!/usr/bin/env python3
"""End-to-end boots: boot images packed by quillmark-image from manifests, booted by
quillmark-qemu on the emulated board, checked against the loader's transcript and the test
kernel's report. Every case is a row of CASES; `e2e.py CASE` runs one, `e2e.py --list` names them."""
import argparse
import hashlib
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BIN = ROOT / "build" / "bin"
FIXTURES = ROOT / "build" / "fixtures"
DEMO = ROOT / "tests" / "boot" / "demo"

RESET_STATUS = 3


def manifest(cmdline="-modaddr 0x01100000", kernel="kernel.elf", kernel_args="-esc",
             roottask=True, data=True):
    """A manifest in the demo's shape; module paths are absolute so the file can live anywhere."""
    lines = [f"cmdline {cmdline}"] if cmdline is not None else []
    if kernel:
        lines.append(f"kernel {FIXTURES / kernel} {kernel_args}".rstrip())
    lines.append(f"veltor {FIXTURES / 'veltor.elf'}")
    if roottask:
        lines.append(f"roottask {FIXTURES / 'roottask.elf'} --verbose")
    if data:
        lines += [f"module {DEMO / 'greeting.txt'} lang=en", "attr nodes 0",
                  f"module {DEMO / 'primes.txt'} first=2 last=97", "attr nodes 0:1"]
    return "\n".join(lines) + "\n"


def report(console):
    """The test kernel's report: a list of (item, {key: value}) in console order."""
    items = []
    for line in console.splitlines():
        m = re.match(r"TK: (\w+)(?: (\d+))?(.*)$", line.rstrip("\r"))
        if not m:
            continue
        fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', m.group(3)))
        fields = {k: v.strip('"') for k, v in fields.items()}
        if m.group(2) is not None:
            fields["index"] = m.group(2)
        items.append((m.group(1), fields))
    return items


def first(items, kind):
    return next((f for k, f in items if k == kind), None)


def check_module_digests(manifest_text, items):
    """Every module the kernel reports carries the digest of the file it was packed from."""
    digests = {}
    for line in manifest_text.splitlines():
        words = line.split()
        if words and words[0] in ("kernel", "veltor", "roottask", "module"):
            cmdline = " ".join(words[1:])
            digests[cmdline] = hashlib.md5(Path(words[1]).read_bytes()).hexdigest()
    mods = [f for k, f in items if k == "mod"]
    problems = [f"module {m.get('cmdline')!r}: md5 {m.get('md5')} is not the file's"
                for m in mods if digests.get(m.get("cmdline")) != m.get("md5")]
    if len(mods) != len(digests):
        problems.append(f"{len(mods)} modules reported, {len(digests)} packed")
    return problems


class Case:
    def __init__(self, name, manifest_text, status=0, expect=(), absent=(), runner=(),
                 fields=None, digests=True):
        self.name, self.manifest, self.status = name, manifest_text, status
        self.expect, self.absent, self.runner = expect, absent, list(runner)
        self.fields = fields or {}
        self.digests = digests


CASES = [
    Case("demo", open(DEMO / "demo.manifest").read().replace("../../../build/fixtures/", str(FIXTURES) + "/")
         .replace("greeting.txt", str(DEMO / "greeting.txt")).replace("primes.txt", str(DEMO / "primes.txt")),
         expect=["EFI Vq::Quillmark", "\r\nVq Quillmarker\r\n", "  Build: #",
                 "  Scanning up to 2048 MB RAM, starting at offset ",
                 "  Memory size is 2048MB (00000000 - 7fffffff)\r\n",
                 "  RAM: 0000000000000000 - 000000007fffffff: 2097152kB\r\n", "  Total RAM: 2048MB\r\n",
                 "  Scanning ", "  Moving up to ", "  Loading ", "  found node 0 kernel info page (via ELF) at ",
                 "Regions of list 'regions'", "  Starting kernel ", "TK: result PASS"],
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
    Case("presetmem", manifest(cmdline="-presetmem=0x1ff"),
         expect=["Presetting memory ", " to '0xff'\r\n", "TK: result PASS"]),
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
         expect=["Kernel requires EL2 (virtualization) but running in EL1.\r\n\r\n\e[1mKey press reboots...\e[m\r\n",
                 "Rebooting.\r\n"], absent=["TK: "], digests=False),
    Case("hyp_kernel_on_el2", manifest(kernel="kernel-hyp.elf"), runner=["--el2"],
         expect=["TK: feature \"arm:hyp\"", "TK: cpu el=2 ", "TK: result PASS"]),
    Case("kernel_options", manifest(kernel_args="-nozeb -kmemsize=0x4000 -zeb_cmd=go,now -utest_opts=xyz"),
         expect=["TK: feature \"utest_opts=xyz", "TK: result PASS"],
         fields={"opts": {"flags": "0xf20020", "kmemsize": "16384", "zeb_cmd": "go,now"}}),
    Case("no_kernel", manifest(kernel=None), status=RESET_STATUS,
         runner=["--answer", "Key press reboots...=r"],
         expect=["  Total RAM: 2048MB\r\n", "No kernel module available\r\n", "Key press reboots..."],
         digests=False),
]


def run(case, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / f"{case.name}.manifest"
        path.write_text(case.manifest)
        image = Path(tmp) / f"{case.name}.efi"
        subprocess.run([BIN / "quillmark-image", "build", path, "-o", image, "--board", "zynqmp"], check=True)
        done = subprocess.run([BIN / "quillmark-qemu", image, "--board", "zynqmp", "--timeout", str(timeout),
                               *case.runner], stdout=subprocess.PIPE)
    console = done.stdout.decode("utf-8", "replace")
    problems = []
    if done.returncode != case.status:
        problems.append(f"status {done.returncode}, expected {case.status}")
    position = 0
    for text in case.expect:
        found = console.find(text, position)
        if found < 0:
            problems.append(f"missing (in order): {text!r}")
        else:
            position = found + len(text)
    problems += [f"unexpected: {text!r}" for text in case.absent if text in console]
    items = report(console)
    for kind, wanted in case.fields.items():
        got = first(items, kind) or {}
        problems += [f"TK: {kind} {key}={got.get(key)}, expected {value}"
                     for key, value in wanted.items() if got.get(key) != value]
    if case.digests:
        problems += check_module_digests(case.manifest, items)
    return console, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--timeout", type=int, default=120)
    args = parser.parse_args()
    if args.list:
        print("\n".join(c.name for c in CASES))
        return 0
    chosen = [c for c in CASES if args.case in (None, c.name)]
    if not chosen:
        print(f"no case {args.case}", file=sys.stderr)
        return 2
    failed = 0
    for case in chosen:
        console, problems = run(case, args.timeout)
        if problems:
            failed += 1
            sys.stdout.write(console)
            print(f"\nFAIL {case.name}:\n  " + "\n  ".join(problems))
        else:
            print(f"ok {case.name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
