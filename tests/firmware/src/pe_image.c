/*
 * Validates the headers of a PE32+ file and then lays its contents out in memory. pe_file_parse()
 * has to succeed first, as pe_image_load() relies on its check that the section table lies within
 * the file. Pe_file points into the file's bytes, so they must stay in place until loading is
 * done, and base needs room for pe->size bytes.
 */
#include "pe_image.h"

#include "mem.h"

/* Coff offsets count from the PE signature, Opt offsets from the optional header and Section
   offsets from each section's table entry. */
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

/* Read byte by byte, because header fields may lie at unaligned addresses. */
static uint32_t le16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

static uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

const char *pe_file_parse(const uint8_t *file, uint64_t file_size, Pe_file *pe)
{
    if (file_size < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return "no MZ header";
    /* Held in 64 bits so that adding the header size to a large offset cannot wrap. */
    const uint64_t at = le32(file + Dos_lfanew);
    if (at + Coff_header_size > file_size || memcmp(file + at, "PE\0\0", 4) != 0)
        return "no PE signature";
    const uint8_t *coff = file + at;
    if (le16(coff + Coff_machine) != Machine_arm64)
        return "not an AArch64 image";
    const uint64_t opt_size = le16(coff + Coff_optional_size);
    const uint64_t opt = at + Coff_header_size;
    pe->file = file;
    pe->file_size = file_size;
    pe->sections = le16(coff + Coff_sections);
    /* With the signature at 0x80 and an optional header of 0xF0 bytes, the table starts at 0x80 +
       24 + 0xF0 = 0x188. */
    pe->section_table = opt + opt_size;
    if (opt_size < Opt_headers_size + 4 ||
        pe->section_table + pe->sections * Section_header_size > file_size)
        return "truncated headers";
    if (le16(file + opt + Opt_magic) != Magic_pe32_plus)
        return "not PE32+";
    pe->size = le32(file + opt + Opt_image_size);
    pe->headers = le32(file + opt + Opt_headers_size);
    pe->entry = le32(file + opt + Opt_entry);
    if (pe->headers > pe->size || pe->entry >= pe->size)
        return "entry or headers outside the image";
    return 0;
}

const char *pe_image_load(const Pe_file *pe, uint64_t base, Pe_image *image)
{
    /* Cleared first, so gaps and the part of a section beyond its file data read as zero. */
    memset((void *)base, 0, pe->size);
    memcpy((void *)base, pe->file, min_u64(pe->headers, pe->file_size));
    for (uint64_t i = 0; i < pe->sections; i++) {
        const uint8_t *s = pe->file + pe->section_table + i * Section_header_size;
        const uint64_t rva = le32(s + Section_rva);
        const uint64_t raw_offset = le32(s + Section_raw_offset);
        uint64_t bytes = le32(s + Section_raw_size);
        const uint64_t virtual_size = le32(s + Section_virtual_size);
        /* Raw data may be padded: a virtual size of 0x123 with 0x200 raw bytes copies 0x123. A
           virtual size of zero leaves the raw size in force. */
        if (virtual_size && virtual_size < bytes)
            bytes = virtual_size;
        /* A file cut short of a section's data is refused, as EDK2 does, rather than loaded
         * with the missing bytes zero. */
        if (bytes && (raw_offset > pe->file_size || bytes > pe->file_size - raw_offset))
            return "Unsupported: a section's data runs past the end of the file";
        if (rva > pe->size || bytes > pe->size - rva)
            return "section outside the image";
        memcpy((void *)(base + rva), pe->file + raw_offset, bytes);
    }
    image->base = base;
    image->size = pe->size;
    image->entry = base + pe->entry;
    return 0;
}
