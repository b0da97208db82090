#!/usr/bin/env python3
"""quillmark-sign as its users call it, without booting: the warning for the public test key,
the refusal of a signed input and --replace, --verify, the options handed to sbsign (--detached,
--addcert, --engine), the spellings of the output option and - for standard output, and the inputs it must refuse (a FIFO,
the output naming the input), each with its status and nothing written."""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import verdict
from tree import BIN, FIXTURES

SIGN = BIN / "quillmark-sign"
TEST_CERT = Path("/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.pem")
WARNING = "warning: signing with Debian's public test key"


def sign(*args, timeout=60):
    done = subprocess.run([SIGN, *map(str, args)], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def own_key(tmp, name):
    key, cert = tmp / f"{name}.key", tmp / f"{name}.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
                    "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    return key, cert


def signatures(image):
    listing = subprocess.run(["sbverify", "--list", image], capture_output=True, text=True).stdout
    return len(re.findall(r"^signature \d+$", listing, re.MULTILINE))


def verifies(image, cert, *detached):
    return subprocess.run(["sbverify", "--cert", cert, *detached, image], capture_output=True).returncode == 0


def main():
    problems = []

    def expect(what, outcome, status, text=None, absent=None):
        got, output = outcome
        if got != status or (text and text not in output) or (absent and absent in output):
            problems.append(f"{what}: status {got}, expected {status}"
                            f"{f' with {text!r}' if text else ''}{f' without {absent!r}' if absent else ''}\n{output}")

    with tempfile.TemporaryDirectory() as name:
        tmp = Path(name)
        image = tmp / "demo.efi"
        subprocess.run([BIN / "quillmark-image", "build", FIXTURES / "demo.manifest", "-o", image,
                        "--board", "qemu-virt"], check=True, capture_output=True)
        built = image.read_bytes()
        key, cert = own_key(tmp, "own")
        test_signed, own_signed = tmp / "test.efi", tmp / "own.efi"

        expect("the test key", sign(image, "-o", test_signed), 0, WARNING)
        expect("an own key", sign(image, f"--output={own_signed}", "--key", key, "--cert", cert), 0,
               absent="warning")
        to_stdout = subprocess.run([SIGN, image, "-o", "-", "--key", key, "--cert", cert], capture_output=True, cwd=tmp)
        (tmp / "stdout.efi").write_bytes(to_stdout.stdout)
        if to_stdout.returncode != 0 or (tmp / "-").exists() or not verifies(tmp / "stdout.efi", cert):
            problems.append(f"-o -: status {to_stdout.returncode}, no signed image on standard output")
        copies = [tmp / "copy.key", tmp / "copy.pem"]
        for copy in copies:
            copy.write_bytes((TEST_CERT.parent / f"PkKek-1-snakeoil{copy.suffix}").read_bytes())
        expect("copies of the test pair", sign(image, f"-o{tmp / 'copy.efi'}", "--key", copies[0],
                                               "--cert", copies[1]), 0, WARNING)

        # A signed image is refused, and the output stays unwritten; --replace leaves one
        # signature, the new one, so the image no longer boots under the old key.
        twice = tmp / "twice.efi"
        expect("a signed input", sign(test_signed, "-o", twice, "--key", key, "--cert", cert), 2,
               "is signed already")
        if twice.exists():
            problems.append("a refused signing wrote its output")
        expect("--replace", sign(test_signed, "-o", twice, "--key", key, "--cert", cert, "--replace"), 0)
        if signatures(twice) != 1 or not verifies(twice, cert) or verifies(twice, TEST_CERT):
            problems.append(f"--replace: {signatures(twice)} signatures, not the new one alone")

        tampered = tmp / "tampered.efi"
        data = bytearray(own_signed.read_bytes())
        data[len(built) - 4096] ^= 1
        tampered.write_bytes(data)
        for what, target, verify_cert, status, text in (
                ("signed with the test key", test_signed, TEST_CERT, 0, "the signature verifies"),
                ("signed with another key", test_signed, cert, 1, "does not verify"),
                ("own key, own certificate", own_signed, cert, 0, "the signature verifies"),
                ("changed after signing", tampered, cert, 1, "does not verify"),
                ("unsigned", image, TEST_CERT, 1, "not signed")):
            expect(f"--verify {what}", sign("--verify", target, "--cert", verify_cert), status, text)
        expect("--verify with an output", sign("--verify", own_signed, "-o", tmp / "x"), 2, "--verify takes only")

        detached = tmp / "demo.sig"
        expect("--detached", sign(image, "-o", detached, "--key", key, "--cert", cert, "--detached"), 0)
        if image.read_bytes() != built or not verifies(image, cert, "--detached", detached):
            problems.append("--detached: no signature of the unchanged image")
        with_chain = tmp / "chain.efi"
        _, intermediate = own_key(tmp, "intermediate")
        expect("--addcert", sign(image, "-o", with_chain, "--key", key, "--cert", cert, "--addcert", intermediate), 0)
        listing = subprocess.run(["sbverify", "--list", with_chain], capture_output=True, text=True).stdout
        if "CN=intermediate" not in listing:
            problems.append(f"--addcert: the certificate is not in the signature\n{listing}")
        # No engine of that name exists: sbsign is the one to say so.
        expect("--engine", sign(image, "-o", tmp / "engine.efi", "--engine", "no-such-engine", "--key", "k1", "--cert", cert), 1,
               "cannot sign")
        expect("--engine without --key", sign(image, "-o", tmp / "engine.efi", "--engine", "e"), 2, "needs --key")
        expect("--key without --cert", sign(image, "-o", tmp / "alone.efi", "--key", key), 2, "--key needs --cert")

        fifo = tmp / "fifo"
        os.mkfifo(fifo)
        link = tmp / "link.efi"
        os.link(image, link)
        for what, args, text in (
                ("a FIFO", [fifo, "-o", tmp / "f.efi"], "no regular file"),
                ("the output is the input", [image, "-o", image], "is the image itself"),
                ("the output is a hard link to the input", [image, "-o", link], "is the image itself"),
                ("an input that is no PE file", [FIXTURES / "demo.manifest", "-o", tmp / "m.efi"], "no PE32+ file")):
            try:
                expect(what, sign(*args, timeout=20), 2, text)
            except subprocess.TimeoutExpired:
                problems.append(f"{what}: still running after 20 s")
        if image.read_bytes() != built:
            problems.append("a refused command changed the image")

        versions = [subprocess.run([BIN / tool, "--version"], capture_output=True, text=True).stdout
                    for tool in ("quillmark-sign", "quillmark-qemu")]
        forms = [re.sub(r"^\S+ ", "", v) for v in versions]
        if versions[0].count("\n") != 1 or not versions[0].startswith("quillmark-sign #") or forms[0] != forms[1]:
            problems.append(f"--version: {versions!r}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
