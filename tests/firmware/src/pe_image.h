/* Places a PE32+ file (an AArch64 EFI application) at a load address: headers and sections
 * at their relative virtual addresses, the rest of SizeOfImage zeroed. No base relocations
 * are applied; the application relocates itself. */
#ifndef PE_IMAGE_H
#define PE_IMAGE_H

#include <stdint.h>

typedef struct {
    uint64_t base;
    uint64_t size;  /* SizeOfImage */
    uint64_t entry; /* absolute address of AddressOfEntryPoint */
} Pe_image;

/* Returns 0 and fills image, or returns a text saying what is wrong with the file. */
const char *pe_image_load(const uint8_t *file, uint64_t file_size, uint64_t load_base,
                          uint64_t load_limit, Pe_image *image);

#endif
