#!/usr/bin/env python3
"""Completes the PE headers that the UEFI start-up stub writes for the loader's .efi file:
points the base-relocation directory at the table the linker script reserves, and declares
NX_COMPAT, which promises the firmware that no section needs to be writable and executable
at once. Strict verifiers (and Secure Boot policies) object to a file without either.

usage: finish_pe_headers.py NM ELF EFI
The table lies between the ELF file's symbols ld_base_relocations and ld_base_relocations_end;
the image is linked at 0, so their values are image addresses."""
import struct
import subprocess
import sys

SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
DLL_NX_COMPAT = 0x0100
PE32_PLUS = 0x20B
BASE_RELOCATION_DIRECTORY = 5


def finish(image, reloc_rva, reloc_size):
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
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        try:
            finish(image, start, end - start)
        except ValueError as e:
            sys.exit(f"{path}: {e}")
        f.seek(0)
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
