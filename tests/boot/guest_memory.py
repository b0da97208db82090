#!/usr/bin/env python3
"""The runner's view of a machine's memory, against QEMUs of its own on the virt machine: reads
through the monitor's pipe of sizes around the pipe's own, searches whose matches lie on the
edges of the chunks it reads, and a semihosting exit that the runner's QEMU plugin holds until
the runner has read the memory, or lets go at once while the runner waits for QEMU to pause."""
import random
import select
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import verdict
from tree import BIN, runner_module

# Above the device tree QEMU places at the start of the virt machine's RAM.
LOAD_AT = 0x40000000 + 2 * (1 << 20)
PATTERN_AT = LOAD_AT + 0x1000
NEEDLE = b"QMNEEDLE"
EXIT_STATUS = 7

# A guest that ends QEMU through semihosting with EXIT_STATUS, its parameter block behind its
# code: mov x0, #0x20 (SYS_EXIT_EXTENDED); adr x1, block; hlt #0xf000; b .
GUEST_CODE = struct.pack("<4I", 0xD2800400, 0x10000061, 0xD45E0000, 0x14000000)
GUEST_BLOCK = struct.pack("<QQ", 0x20026, EXIT_STATUS)


def qemu(runner, scratch, *options):
    """QEMU's virt machine with `options`, its monitor where the runner's would be."""
    return subprocess.Popen(["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "64",
                             "-nodefaults", "-display", "none", "-semihosting-config", "enable=on,target=native",
                             "-qmp", f"unix:{runner.machine_socket(scratch)},server=on,wait=off", *options],
                            stdin=subprocess.DEVNULL)


def check_reads_and_searches(runner, tmp):
    scratch = tmp / "reads"
    scratch.mkdir()
    pattern = bytearray(random.Random(26).randbytes(3 * (1 << 20) + 123))
    memory_chunk = 1 << 16
    # The needle at the start of a chunk, across the edge of two, ending at an edge, and last.
    places = [0, memory_chunk - 3, 2 * memory_chunk - len(NEEDLE), len(pattern) - len(NEEDLE)]
    for at in places:
        pattern[at:at + len(NEEDLE)] = NEEDLE
    raw = scratch / "pattern"
    raw.write_bytes(pattern)
    events = runner.Machine_events(runner.machine_socket(scratch))
    proc = qemu(runner, scratch, "-S", "-device", f"loader,file={raw},addr={PATTERN_AT:#x},force-raw=on")
    problems = []
    try:
        if events.connect(proc) is None:
            return ["QEMU did not start"]
        memory = runner.Guest_memory(events, scratch)
        for offset, size in ((0, 0), (5, 1), (1, 4095), (0, 1 << 20), (7, 3 << 20), (0, len(pattern))):
            if memory.read(PATTERN_AT + offset, size) != pattern[offset:offset + size]:
                problems.append(f"read of {size} bytes at +{offset} differs from the memory")
        memory.CHUNK = memory_chunk
        end = PATTERN_AT + len(pattern)
        want = [PATTERN_AT + at for at in places]
        found = list(memory.find(NEEDLE, PATTERN_AT, end))
        if found != want:
            problems.append(f"find: {[hex(a) for a in found]}, want {[hex(a) for a in want]}")
        found = list(memory.find(NEEDLE, PATTERN_AT + 1, end - 1, order="descending"))
        if found != want[-2:0:-1]:
            problems.append(f"find from the top without the first and last: {[hex(a) for a in found]}")
        # Chunks from the bottom and the top by turns: the first chunk's two, the last chunk's
        # one, then the second chunk's.
        found = list(memory.find(NEEDLE, PATTERN_AT, end, order="outside_in"))
        if found != [want[0], want[1], want[3], want[2]]:
            problems.append(f"find from both ends: {[hex(a) for a in found]}")
    finally:
        events.close()
        proc.kill()
        proc.wait()
    return problems


def held_exit(runner, tmp, name, while_held):
    """Boots the guest with the plugin and runs `while_held(events, memory)` once its exit is
    held; returns QEMU's status and what `while_held` returned, or the problem."""
    scratch = tmp / name
    scratch.mkdir()
    raw = scratch / "guest"
    raw.write_bytes(GUEST_CODE + GUEST_BLOCK)
    with runner.Semihosting_hold(scratch) as hold:
        events = runner.Machine_events(runner.machine_socket(scratch), hold)
        proc = qemu(runner, scratch, "-device", f"loader,file={raw},addr={LOAD_AT:#x},cpu-num=0,force-raw=on",
                    "-plugin", f"file={runner.hold_plugin()},socket={runner.hold_socket(scratch)}")
        try:
            if events.connect(proc) is None:
                return None, "QEMU did not start"
            if not select.select([hold.sock], [], [], 20)[0]:
                return None, "no semihosting call was held"
            result = while_held(hold, events, runner.Guest_memory(events, scratch))
            return proc.wait(20), result
        except subprocess.TimeoutExpired:
            return None, "QEMU did not end once the call went on"
        finally:
            events.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def check_holds(runner, tmp):
    problems = []

    def read_block(hold, _events, memory):
        seen = []
        hold.serve(lambda: seen.append(memory.read(LOAD_AT + len(GUEST_CODE), len(GUEST_BLOCK))))
        return seen

    status, seen = held_exit(runner, tmp, "held", read_block)
    if status != EXIT_STATUS or seen != [GUEST_BLOCK]:
        problems.append(f"held exit: status {status}, read {seen!r}, want {EXIT_STATUS} and the block")

    def pause(_hold, events, _memory):
        started = time.monotonic()
        try:
            events.execute("stop", timeout=10)
        except OSError:
            pass
        return time.monotonic() - started

    status, waited = held_exit(runner, tmp, "paused", pause)
    if status != EXIT_STATUS or not isinstance(waited, float) or waited > 5:
        problems.append(f"pause during a held exit: status {status}, {waited!r}")
    return problems


def main():
    runner = runner_module()
    if not runner.hold_plugin().is_file():
        return verdict.report([f"no plugin at {runner.hold_plugin()}"])
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        return verdict.report(check_reads_and_searches(runner, tmp) + check_holds(runner, tmp))


if __name__ == "__main__":
    sys.exit(main())
