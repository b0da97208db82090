#!/usr/bin/env python3
"""Completes the PE headers that the UEFI start-up stub writes for the loader's .efi file:
points the base-relocation directory at the table the linker script reserves, declares
NX_COMPAT, which promises the firmware that no section needs to be writable and executable
at once, and gives the revocation metadata a section ".sbat" of its own, which a first stage
that chain-loads the loader looks for by name. Strict verifiers (and Secure Boot policies)
object to a file without the first two.

usage: finish_pe_headers.py NM ELF EFI
The table lies between the ELF file's symbols ld_base_relocations and ld_base_relocations_end,
the metadata between ld_sbat and ld_sbat_end, on the page before the data section; the image is
linked at 0, so the values are image addresses. The stub's headers know two sections, code and
data, and count everything between their starts as code: the code section is cut back to end
where the metadata's page begins."""
import struct
import subprocess
import sys

SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_MEM_READ = 0x40000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
SECTION_HEADER = struct.Struct("<8sIIIIIIHHI")
DLL_NX_COMPAT = 0x0100
PE32_PLUS = 0x20B
BASE_RELOCATION_DIRECTORY = 5


def add_sbat_section(image, pe, table, sbat_start, sbat_end):
    """Inserts the ".sbat" header between the code and the data section's, which move up a
    slot into the stub's padding behind the table."""
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional = pe + 24
    size_of_headers = struct.unpack_from("<I", image, optional + 60)[0]
    headers = [list(SECTION_HEADER.unpack_from(image, table + 40 * i)) for i in range(sections)]
    if [h[0].rstrip(bytes(1)) for h in headers] != [b".text", b".data"]:
        raise ValueError("the start-up stub's headers name other sections than .text and .data")
    text, data = headers
    first_raw = min(h[4] for h in headers)
    if table + 40 * (sections + 1) > min(size_of_headers, first_raw):
        raise ValueError("no room for a third section header")
    if not text[2] < sbat_start <= sbat_end <= data[2] or sbat_start % 4096 or sbat_start == sbat_end:
        raise ValueError(f"the metadata [{sbat_start:#x}, {sbat_end:#x}) lies outside the page before the data")
    # Linked at 0 and dumped as a binary: a section's file offset is its address.
    text[1] = text[3] = sbat_start - text[2]
    sbat = [b".sbat", sbat_end - sbat_start, sbat_start, data[2] - sbat_start, sbat_start, 0, 0, 0, 0,
            SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ]
    for i, header in enumerate((text, sbat, data)):
        SECTION_HEADER.pack_into(image, table + 40 * i, *header)
    struct.pack_into("<H", image, pe + 6, sections + 1)
    size_of_code, size_of_data = struct.unpack_from("<II", image, optional + 4)
    struct.pack_into("<II", image, optional + 4, size_of_code - sbat[3], size_of_data + sbat[3])


def finish(image, reloc_rva, reloc_size, sbat_start, sbat_end):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic != PE32_PLUS:
        raise ValueError(f"optional header magic {magic:#x}, not PE32+")
    directories = struct.unpack_from("<I", image, optional + 108)[0]
    if directories <= BASE_RELOCATION_DIRECTORY:
        raise ValueError(f"only {directories} data directories")
    table = optional + optional_size
    add_sbat_section(image, pe, table, sbat_start, sbat_end)
    sections += 1
    for i in range(sections):
        name, flags = struct.unpack_from("<8s28xI", image, table + 40 * i)
        if flags & SCN_MEM_WRITE and flags & SCN_MEM_EXECUTE:
            raise ValueError(f"section {name.rstrip(bytes(1)).decode()} is writable and executable")
    dll = struct.unpack_from("<H", image, optional + 70)[0]
    struct.pack_into("<H", image, optional + 70, dll | DLL_NX_COMPAT)
    struct.pack_into("<II", image, optional + 112 + 8 * BASE_RELOCATION_DIRECTORY, reloc_rva, reloc_size)


def symbols(nm, elf):
    listing = subprocess.run([nm, "-P", elf], capture_output=True, text=True, check=True).stdout
    return {words[0]: int(words[2], 16) for words in map(str.split, listing.splitlines())
            if len(words) >= 3}


def main(nm, elf, path):
    table = symbols(nm, elf)
    start, end = table.get("ld_base_relocations"), table.get("ld_base_relocations_end")
    if start is None or end is None:
        sys.exit(f"{elf}: no base-relocation table")
    sbat_start, sbat_end = table.get("ld_sbat"), table.get("ld_sbat_end")
    if sbat_start is None or sbat_end is None:
        sys.exit(f"{elf}: no revocation metadata")
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        try:
            finish(image, start, end - start, sbat_start, sbat_end)
        except ValueError as e:
            sys.exit(f"{path}: {e}")
        f.seek(0)
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
