#include "pe_image.h"

#include "mem.h"

enum {
    Dos_lfanew = 0x3C,
    Coff_machine = 4,
    Coff_sections = 6,
    Coff_optional_size = 20,
    Coff_header_size = 24,
    Opt_magic = 0,
    Opt_entry = 16,
    Opt_image_size = 56,
    Opt_headers_size = 60,
    Section_header_size = 40,
    Section_virtual_size = 8,
    Section_rva = 12,
    Section_raw_size = 16,
    Section_raw_offset = 20,

    Machine_arm64 = 0xAA64,
    Magic_pe32_plus = 0x20B,
};

static uint32_t le16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

static uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

const char *pe_image_load(const uint8_t *file, uint64_t file_size, uint64_t load_base,
                          uint64_t load_limit, Pe_image *image)
{
    if (file_size < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return "no MZ header";
    const uint64_t pe = le32(file + Dos_lfanew);
    if (pe + Coff_header_size > file_size || memcmp(file + pe, "PE\0\0", 4) != 0)
        return "no PE signature";
    const uint8_t *coff = file + pe;
    if (le16(coff + Coff_machine) != Machine_arm64)
        return "not an AArch64 image";
    const uint64_t opt_size = le16(coff + Coff_optional_size);
    const uint64_t sections = le16(coff + Coff_sections);
    const uint64_t opt = pe + Coff_header_size;
    const uint64_t table = opt + opt_size;
    if (opt_size < Opt_headers_size + 4 || table + sections * Section_header_size > file_size)
        return "truncated headers";
    if (le16(file + opt + Opt_magic) != Magic_pe32_plus)
        return "not PE32+";
    const uint64_t size = le32(file + opt + Opt_image_size);
    const uint64_t headers = le32(file + opt + Opt_headers_size);
    const uint64_t entry = le32(file + opt + Opt_entry);
    if (size > load_limit - load_base || headers > size || entry >= size)
        return "image does not fit";

    memset((void *)load_base, 0, size);
    memcpy((void *)load_base, file, min_u64(headers, file_size));
    for (uint64_t i = 0; i < sections; i++) {
        const uint8_t *s = file + table + i * Section_header_size;
        const uint64_t rva = le32(s + Section_rva);
        const uint64_t raw_offset = le32(s + Section_raw_offset);
        uint64_t bytes = le32(s + Section_raw_size);
        const uint64_t virtual_size = le32(s + Section_virtual_size);
        if (virtual_size && virtual_size < bytes)
            bytes = virtual_size;
        /* Files cut after their last loaded byte keep the rest zero. */
        bytes = raw_offset < file_size ? min_u64(bytes, file_size - raw_offset) : 0;
        if (rva > size || bytes > size - rva)
            return "section outside the image";
        memcpy((void *)(load_base + rva), file + raw_offset, bytes);
    }
    image->base = load_base;
    image->size = size;
    image->entry = load_base + entry;
    return 0;
}
