#!/usr/bin/env python3
"""Runs the fuzz targets of a fuzz build, each for a given time, several at once.

Each target works on its own corpus (BUILD/corpus/TARGET), which starts from the committed seeds
(tests/fuzz/seeds/TARGET) and the generated ones (BUILD/seeds/TARGET). A finding is left in
BUILD/findings as TARGET-crash-..., TARGET-timeout-... or TARGET-oom-...; the table at the end
gives executions, coverage (libFuzzer's cov and ft) and findings per target. Exit status 1 if
any target found something.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STATUS = re.compile(r"^#(\d+):?\s+(?:\w+\s+)?cov: (\d+) ft: (\d+)")


def built_targets(build):
    """The fuzz targets as the build's CMake list names them, in its order."""
    with open(os.path.join(build, "tests/fuzz/targets.txt")) as listing:
        return listing.read().split()


def without_code(image):
    """A PE file with its .text section's bytes left out: that section's raw size 0, the raw data
    behind it moved up over its place. The listing reads no code, and each byte of an input costs
    the fuzzer a copy and its mutations a move, and the code is about half the file."""
    pe = struct.unpack_from("<I", image, 0x3c)[0]
    count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    headers = [table + 40 * i for i in range(count)]
    text = next(h for h in headers if image[h:h + 8].rstrip(b"\0") == b".text")
    size, start = struct.unpack_from("<II", image, text + 16)
    out = bytearray(image[:start] + image[start + size:])
    struct.pack_into("<II", out, text + 16, 0, 0)
    for h in headers:
        raw = struct.unpack_from("<I", out, h + 20)[0]
        if raw > start:
            struct.pack_into("<I", out, h + 20, raw - size)
    return bytes(out)


def generate_seeds(build, targets, fixtures, image_tool):
    seeds = os.path.join(build, "seeds")
    shutil.rmtree(seeds, ignore_errors=True)
    for target in targets:
        os.makedirs(os.path.join(seeds, target))
    subprocess.run([os.path.join(build, "tests/fuzz/fuzz_seeds"), fixtures, seeds], check=True)
    # Bootable files for the listing, packed for each board. The listing reads a module's bytes
    # only for its digests: small files stand in for the programs (which --force lets through),
    # so that a whole image fits the fuzzer's input limit (-max_len) and is not cut off.
    manifest = os.path.join(build, "seed.manifest")
    with open(manifest, "w") as out:
        out.write("cmdline -modaddr 0x01100000\n"
                  "kernel %s/primes.txt -utest_opts=seed\n" % fixtures
                  + "veltor %s/one_byte.bin\nroottask %s/greeting.txt\n" % (fixtures, fixtures)
                  + "module %s/tests/boot/demo/greeting.txt\nattr nodes 0:1\n" % TREE)
    # Each board's image without its code; only the first keeps a whole one as well, for the
    # layout as the tool writes it. An input larger than the address sanitizer's allocator pools
    # (128 KiB; a whole image is about 200) comes from a fresh mapping, its pages faulted in,
    # for each copy of it that libFuzzer makes, and costs far more than one without its code.
    for board in ["zynqmp", "qemu-virt"]:
        image = os.path.join(build, "seed-%s.efi" % board)
        packed = subprocess.run([image_tool, "build", manifest, "-o", image, "--board", board, "--force"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if packed.returncode != 0:
            sys.exit(packed.stderr)
        with open(image, "rb") as f:
            whole = f.read()
        with open(os.path.join(seeds, "image_list", board + "-without-code.efi"), "wb") as f:
            f.write(without_code(whole))
        if board == "zynqmp":
            shutil.copy(image, os.path.join(seeds, "image_list", board + ".efi"))
    return seeds


def run_target(build, seeds, target, seconds, keep_going):
    corpus = os.path.join(build, "corpus", target)
    findings = os.path.join(build, "findings")
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    before = set(os.listdir(findings))
    command = [os.path.join(build, "tests/fuzz", "fuzz_" + target),
               "-max_total_time=%d" % seconds, "-timeout=10", "-rss_limit_mb=2048",
               "-max_len=262144", "-print_final_stats=1",
               "-dict=" + os.path.join(TREE, "tests/fuzz/quillmark.dict"),
               "-artifact_prefix=" + os.path.join(findings, target + "-"), corpus,
               os.path.join(seeds, target)]
    committed = os.path.join(TREE, "tests/fuzz/seeds", target)
    if os.path.isdir(committed):
        command.append(committed)
    if keep_going:
        command[1:1] = ["-fork=1", "-ignore_crashes=1", "-ignore_timeouts=1", "-ignore_ooms=1"]
    log_path = os.path.join(build, "logs", target + ".log")
    os.makedirs(os.path.dirname(log_path), exist_ok=True)
    # AddressSanitizer keeps freed memory in quarantine to catch late uses of it; a target that
    # allocates and frees large buffers for every input (the listing's reads) fills it faster
    # than it drains, and the RSS limit then stops the run for memory no input holds. A bounded
    # quarantine keeps the limit a measure of the target's own memory.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(o for o in (env.get("ASAN_OPTIONS"), "quarantine_size_mb=64") if o)
    with open(log_path, "w") as log:
        code = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, env=env).returncode
    execs, cov, ft = 0, 0, 0
    with open(log_path, errors="replace") as log:
        for line in log:
            m = STATUS.match(line)
            if m:
                execs, cov, ft = (int(g) for g in m.groups())
            m = re.match(r"stat::number_of_executed_units: (\d+)", line)
            if m:
                execs = int(m.group(1))
    new = sorted(f for f in set(os.listdir(findings)) - before if f.startswith(target + "-"))
    return target, execs, cov, ft, new, code, log_path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the fuzz build's folder")
    parser.add_argument("--seconds", type=int, default=60, help="per target")
    parser.add_argument("--jobs", type=int, default=2, help="targets at once")
    parser.add_argument("--fixtures", default=os.path.join(TREE, "build/fixtures"))
    parser.add_argument("--image-tool", help="the image tool that packs seed images "
                                             "(default: the fuzz build's, BUILD/bin/quillmark-image)")
    parser.add_argument("--keep-going", action="store_true",
                        help="go on after a finding (libFuzzer's fork mode)")
    parser.add_argument("targets", nargs="*", help="default: every target of the build")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    # A write oracle that missed a write would make every run below look clean.
    subprocess.run([os.path.join(build, "tests/fuzz/oracle_check")], check=True,
                   stderr=subprocess.DEVNULL)
    targets = built_targets(build)
    seeds = generate_seeds(build, targets, args.fixtures,
                           args.image_tool or os.path.join(build, "bin", "quillmark-image"))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(
            lambda t: run_target(build, seeds, t, args.seconds, args.keep_going),
            args.targets or targets))

    print("%-11s %12s %7s %7s  %s" % ("target", "executions", "cov", "ft", "findings"))
    failed = False
    for target, execs, cov, ft, new, code, log in results:
        # Without a finding, libFuzzer ends with 0 after its time.
        broken = bool(new) or code != 0
        failed = failed or broken
        print("%-11s %12d %7d %7d  %s" % (target, execs, cov, ft,
                                          " ".join(new) if new else ("none" if not broken else
                                                                     "exit %d, see %s" % (code, log))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
