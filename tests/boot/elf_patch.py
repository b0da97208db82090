"""ELF64 little-endian files as the boot tests need them: the symbols of a built program, where
its segments go, and a test program as if it had been linked elsewhere."""
import struct
from pathlib import Path

EHDR = struct.Struct("<16sHHIQQQIHHHHHH")
PHDR = struct.Struct("<IIQQQQQQ")
SHDR = struct.Struct("<IIQQQQIIQQ")
SYM = struct.Struct("<IBBHQQ")
PT_NULL, PT_LOAD, PT_DYNAMIC = 0, 1, 2
SHT_SYMTAB = 2


def symbols(path):
    """{name: value} of the file's symbol table."""
    data = Path(path).read_bytes()
    header = EHDR.unpack_from(data)
    shoff, shentsize, shnum = header[6], header[11], header[12]
    sections = [SHDR.unpack_from(data, shoff + i * shentsize) for i in range(shnum)]
    found = {}
    for section in sections:
        if section[1] != SHT_SYMTAB:
            continue
        strings = sections[section[6]]
        for at in range(section[4], section[4] + section[5], SYM.size):
            name, _, _, _, value, _ = SYM.unpack_from(data, at)
            end = data.index(b"\0", strings[4] + name)
            found[data[strings[4] + name:end].decode()] = value
    return found


def program_headers(data):
    """The file header's fields, and each program header's place in the file and fields."""
    header = list(EHDR.unpack_from(data))
    phoff, phentsize, phnum = header[5], header[9], header[10]
    places = [phoff + i * phentsize for i in range(phnum)]
    return header, places, [list(PHDR.unpack_from(data, at)) for at in places]


def load_ranges(phdrs):
    """The [first, last] physical addresses of the loadable segments that take memory."""
    return [(p[4], p[4] + p[6] - 1) for p in phdrs if p[0] == PT_LOAD and p[6]]


def load_segments(path):
    """The entry and the loadable segments' [first, last] physical address ranges."""
    header, _, phdrs = program_headers(Path(path).read_bytes())
    return header[4], load_ranges(phdrs)


def rewritten(source, target, edit):
    """Writes `source` to `target` with its file header and program headers changed by
    `edit(header, phdrs)`, which changes the lists of fields in place. Returns the loadable
    segments' [first, last] ranges as written."""
    data = bytearray(Path(source).read_bytes())
    header, places, phdrs = program_headers(data)
    edit(header, phdrs)
    EHDR.pack_into(data, 0, *header)
    for at, p in zip(places, phdrs):
        PHDR.pack_into(data, at, *p)
    Path(target).write_bytes(data)
    return load_ranges(phdrs)


def relinked(source, target, lowest, movable):
    """Writes `source` to `target` as if linked with its lowest loadable segment at `lowest`:
    every segment's physical and virtual address and the entry move by the same distance, which
    must keep the segments' page offsets. Returns the loadable segments' [first, last] ranges. Without `movable` the dynamic segment becomes a null
    header, so that the loader may not move the program. The code is not changed: the test
    programs relocate themselves by where they run, and a program that must not be moved never
    runs."""
    def edit(header, phdrs):
        shift = lowest - min(p[4] for p in phdrs if p[0] == PT_LOAD)
        assert shift % 0x1000 == 0, "a page-aligned distance keeps the segments' page offsets"
        header[4] += shift
        for p in phdrs:
            if p[0] != PT_NULL:
                p[3] += shift
                p[4] += shift
            if p[0] == PT_DYNAMIC and not movable:
                p[0] = PT_NULL
    return rewritten(source, target, edit)
