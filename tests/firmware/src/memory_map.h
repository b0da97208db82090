/* The UEFI memory map and the page allocator behind it. RAM below the emulated size starts as
 * conventional memory; the firmware's own ranges keep their types, and one memory-mapped I/O
 * range is described for the runtime services. Every allocation and free changes the map key,
 * and the map shows each allocation with the type it was made for. */
#ifndef MEMORY_MAP_H
#define MEMORY_MAP_H

#include <efi.h>

void memory_map_init(void);

UINTN memory_map_key(void);

/* The boot services of the same names, without their entry check. Allocations are taken from
 * the top of the highest free range that fits, as firmware does. */
EFI_STATUS memory_map_allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                     EFI_PHYSICAL_ADDRESS *address);
EFI_STATUS memory_map_free_pages(EFI_PHYSICAL_ADDRESS address, UINTN pages);
EFI_STATUS memory_map_allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer);
EFI_STATUS memory_map_free_pool(VOID *buffer);
EFI_STATUS memory_map_get(UINTN *map_size, EFI_MEMORY_DESCRIPTOR *map, UINTN *map_key,
                          UINTN *descriptor_size, UINT32 *descriptor_version);

#endif
