#!/usr/bin/env python3
"""Secure Boot end to end on QEMU's virt machine under EDK2 with the test key enforced: an image
signed by quillmark-sign boots to PASS; an unsigned image, one changed by a single payload byte
after signing, and one signed with another key are each refused by the firmware, and the runner
ends those runs at once with its own status. With --cert the runner's store trusts that
certificate instead: an image signed with its key boots, one signed with the test key is refused. Before that, the PE headers of the loader and of a
signed image pass a strict lint: python3-pefile finds nothing to warn about, there is a
base-relocation directory, NX_COMPAT is declared, no section is writable and executable, and a
section ".sbat" holds the tree's revocation metadata (server/sbat.csv) in the CSV form a
chain-loading first stage reads."""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pefile

import verdict
from tree import BIN, FIXTURES, ROOT

LOADER = ROOT / "build" / "aarch64" / "server" / "quillmark-qemu-virt.efi"
TEST_CERT = Path("/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.pem")
SBAT = ROOT / "server" / "sbat.csv"

PASS, FIRMWARE_REFUSED = 0, 121


# pefile's guess from the share of zero bytes judges the payload, not the headers: the test
# programs are linked with 64 KiB segment alignment, so the root task's file is 99% padding.
ZERO_SHARE = "This may indicate truncation / malformation."


def sbat_anomalies(pe):
    """What keeps a first stage from reading the metadata: no section, other bytes than the
    tree's, a header line other than the format's, a line without its six fields, no
    generation of ours that is a positive number."""
    found = [s for s in pe.sections if s.Name.rstrip(bytes(1)) == b".sbat"]
    if len(found) != 1:
        return [f"{len(found)} sections .sbat"]
    text = found[0].get_data()[:found[0].Misc_VirtualSize]
    if text != SBAT.read_bytes():
        return [f".sbat holds {text!r}, not the contents of {SBAT}"]
    lines = [line.split(",") for line in text.decode("ascii").splitlines()]
    problems = [f".sbat line {line!r} has {len(line)} fields, not 6" for line in lines if len(line) != 6]
    if lines[0][:2] != ["sbat", "1"]:
        problems.append(f".sbat begins {lines[0]!r}, not with the format's line")
    ours = [line for line in lines if line[0] == "quillmark"]
    if len(ours) != 1 or not ours[0][1].isdigit() or int(ours[0][1]) < 1:
        problems.append(f".sbat: no single quillmark line with a generation: {lines!r}")
    return problems


def pe_anomalies(path):
    pe = pefile.PE(str(path))
    problems = [f"pefile: {w}" for w in pe.get_warnings() if not w.endswith(ZERO_SHARE)]
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    # pefile's own walk stops at the first directory the header leaves out (the debug one, of
    # the stub's six), before it reaches the relocations.
    if relocations.VirtualAddress == 0 or relocations.Size == 0:
        problems.append("no base-relocation directory")
    elif not pe.parse_relocations_directory(relocations.VirtualAddress, relocations.Size):
        problems.append("the base-relocation directory does not parse")
    if not pe.OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_NX_COMPAT:
        problems.append("NX_COMPAT not declared")
    problems += [f"section {s.Name.rstrip(bytes(1)).decode()} is writable and executable"
                 for s in pe.sections if s.IMAGE_SCN_MEM_WRITE and s.IMAGE_SCN_MEM_EXECUTE]
    problems += sbat_anomalies(pe)
    return [f"{path.name}: {p}" for p in problems]


# What quillmark-sign says whenever it signs with the test key, which these boots use on purpose.
TEST_KEY_WARNING = re.compile(r"^quillmark-sign: warning: signing with Debian's public test key.*\n", re.MULTILINE)


def sign(image, output, *key_options):
    done = subprocess.run([BIN / "quillmark-sign", image, "-o", output, *key_options],
                          capture_output=True, text=True)
    if done.returncode != 0 or "warning" in TEST_KEY_WARNING.sub("", done.stderr).lower():
        raise RuntimeError(f"quillmark-sign {image}: status {done.returncode}\n{done.stderr}")


def other_key(tmp):
    """Key options for a fresh pair that no store trusts, and its certificate."""
    key, cert = tmp / "other.key", tmp / "other.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=not trusted",
                    "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    return ["--key", str(key), "--cert", str(cert)], cert


def changed_payload_byte(signed, output):
    """The signed image with one byte of its boot image flipped: the payload begins at the
    first page boundary behind the loader's own file."""
    data = bytearray(signed.read_bytes())
    at = (LOADER.stat().st_size + 4095) // 4096 * 4096 + 64
    data[at] ^= 0xFF
    output.write_bytes(data)


def boot(image, *trust):
    done = subprocess.run([BIN / "quillmark-qemu", image, "--board", "qemu-virt", "--secure-boot",
                           *trust, "--timeout", "100"], stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def main():
    with tempfile.TemporaryDirectory() as name:
        tmp = Path(name)
        image, signed = tmp / "demo.efi", tmp / "signed.efi"
        subprocess.run([BIN / "quillmark-image", "build", FIXTURES / "demo.manifest", "-o", image,
                        "--board", "qemu-virt"], check=True)
        sign(image, signed)
        problems = pe_anomalies(LOADER) + pe_anomalies(signed)
        verified = subprocess.run(["sbverify", "--cert", TEST_CERT, signed], capture_output=True, text=True)
        if verified.returncode != 0 or "warning" in (verified.stdout + verified.stderr).lower():
            problems.append(f"sbverify: {verified.stdout}{verified.stderr}")

        tampered, foreign = tmp / "tampered.efi", tmp / "foreign.efi"
        changed_payload_byte(signed, tampered)
        key_options, foreign_cert = other_key(tmp)
        sign(image, foreign, *key_options)
        own_store = ["--cert", str(foreign_cert)]
        for what, path, trust, expected, text in (
                ("signed", signed, [], PASS, "TK: result PASS"),
                ("unsigned", image, [], FIRMWARE_REFUSED, "Access Denied"),
                ("changed after signing", tampered, [], FIRMWARE_REFUSED, "Access Denied"),
                ("signed with another key", foreign, [], FIRMWARE_REFUSED, "Access Denied"),
                ("own key, its certificate trusted", foreign, own_store, PASS, "TK: result PASS"),
                ("test key, another certificate trusted", signed, own_store, FIRMWARE_REFUSED, "Access Denied")):
            status, console = boot(path, *trust)
            if status != expected or text not in console:
                problems.append(f"{what}: status {status}, expected {expected} and {text!r}\n{console}")
    return verdict.report(problems)


if __name__ == "__main__":
    sys.exit(main())
