/* The UEFI memory map the firmware reports: RAM below the emulated size as conventional
 * memory, the loaded image as loader code, the firmware window as boot-services memory. */
#ifndef MEMORY_MAP_H
#define MEMORY_MAP_H

#include <efi.h>

#include "pe_image.h"

void memory_map_init(const Pe_image *image, uint64_t ram_bytes);

UINTN memory_map_key(void);

EFI_STATUS EFIAPI memory_map_get(UINTN *map_size, EFI_MEMORY_DESCRIPTOR *map, UINTN *map_key,
                                 UINTN *descriptor_size, UINT32 *descriptor_version);

#endif
