/* Places a PE32+ file (an AArch64 EFI application) at a load address: headers and sections
 * at their relative virtual addresses, the rest of SizeOfImage zeroed. No base relocations
 * are applied; the application relocates itself. */
#ifndef PE_IMAGE_H
#define PE_IMAGE_H

#include <stdint.h>

typedef struct {
    const uint8_t *file;
    uint64_t file_size;
    uint64_t size;    /* SizeOfImage */
    uint64_t headers; /* SizeOfHeaders */
    uint64_t entry;   /* AddressOfEntryPoint, relative */
    uint64_t section_table, sections;
} Pe_file;

typedef struct {
    uint64_t base;
    uint64_t size;  /* SizeOfImage */
    uint64_t entry; /* absolute address of AddressOfEntryPoint */
} Pe_image;

/* Each returns 0 on success, or a text saying what is wrong with the file. */
const char *pe_file_parse(const uint8_t *file, uint64_t file_size, Pe_file *pe);
const char *pe_image_load(const Pe_file *pe, uint64_t base, Pe_image *image);

#endif
