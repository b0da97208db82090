"""QEMU alone on the command the runner builds for an image, timed by the wall clock (the
runner's files are prepared before the clock starts), and the reference programs whose work
the benchmarks set by writing a count behind a marker in a copy of the file."""
import collections
import resource
import struct
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The boot checks' view of the tree, which has the runner as a module.
sys.path.insert(0, str(ROOT / "tests" / "boot"))
from tree import runner_module  # noqa: E402,F401  (the benchmarks' one way to the runner)

TIMEOUT = 300
# One run: its wall-clock seconds, the processor seconds it and its children spent in user mode
# (QEMU's emulation) and in the kernel (for QEMU, mostly the pages of the guest's RAM, zeroed on
# first touch), its exit status and its output as text.
Run = collections.namedtuple("Run", "seconds user system status output")


def command(runner, args, scratch):
    """QEMU's command line for the runner's arguments `args`, its files prepared in `scratch`."""
    opts = runner.parse_args([str(a) for a in args])
    return runner.qemu_command(opts, runner.default_firmware_dir(), Path(scratch))


def timed(argv, bench):
    """One Run of `argv`; `bench` names the benchmark in the message of a run that does not
    end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    try:
        run = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, check=False, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        # QEMU alone has no one to nudge its main loop, which QEMU 7.2 can leave asleep under
        # host load (the runner asks it a question every second for that).
        sys.exit(f"{bench}: {argv[0]} did not end within {TIMEOUT} s")
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return Run(seconds, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime,
               run.returncode, run.stdout.decode(errors="replace"))


def with_count(program, marker, count, out):
    """A copy of `program` at `out` with `count` as the 64-bit word behind its 16-byte marker."""
    data = bytearray(Path(program).read_bytes())
    struct.pack_into("<Q", data, data.index(marker) + 16, count)
    Path(out).write_bytes(data)
    return out
