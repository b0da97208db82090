#include "memory_map.h"

#include "layout.h"
#include "mem.h"

/* Larger than EFI_MEMORY_DESCRIPTOR, as real firmware does, so callers must honour the
 * reported stride. */
enum { Descriptor_size = 48, Max_descriptors = 8, Map_key = 0x4D4D };

_Static_assert(Descriptor_size >= sizeof(EFI_MEMORY_DESCRIPTOR), "stride holds a descriptor");

extern char __fw_code_end[];

static EFI_MEMORY_DESCRIPTOR descriptors[Max_descriptors];
static unsigned count;

static void add(UINT32 type, uint64_t begin, uint64_t end)
{
    if (begin >= end)
        return;
    EFI_MEMORY_DESCRIPTOR *d = &descriptors[count++];
    d->Type = type;
    d->PhysicalStart = begin;
    d->VirtualStart = 0;
    d->NumberOfPages = (end - begin) / PAGE_SIZE;
    d->Attribute = EFI_MEMORY_WB;
}

void memory_map_init(const Pe_image *image, uint64_t ram_bytes)
{
    const uint64_t image_end = (image->base + image->size + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    const uint64_t ram_end = ram_bytes < FW_WINDOW_BASE ? ram_bytes : FW_WINDOW_BASE;
    const uint64_t code_end = (uint64_t)__fw_code_end;
    add(EfiConventionalMemory, 0, image->base);
    add(EfiLoaderCode, image->base, image_end);
    add(EfiConventionalMemory, image_end, ram_end);
    add(EfiBootServicesData, FW_WINDOW_BASE, FW_BASE);
    add(EfiBootServicesCode, FW_BASE, code_end);
    add(EfiBootServicesData, code_end, DDR_LOW_END);
}

UINTN memory_map_key(void)
{
    return Map_key;
}

EFI_STATUS EFIAPI memory_map_get(UINTN *map_size, EFI_MEMORY_DESCRIPTOR *map, UINTN *map_key,
                                 UINTN *descriptor_size, UINT32 *descriptor_version)
{
    if (!map_size)
        return EFI_INVALID_PARAMETER;
    const UINTN needed = count * Descriptor_size;
    const UINTN offered = *map_size;
    *map_size = needed;
    if (descriptor_size)
        *descriptor_size = Descriptor_size;
    if (descriptor_version)
        *descriptor_version = EFI_MEMORY_DESCRIPTOR_VERSION;
    if (offered < needed)
        return EFI_BUFFER_TOO_SMALL;
    if (!map || !map_key)
        return EFI_INVALID_PARAMETER;
    memset(map, 0, needed);
    for (unsigned i = 0; i < count; i++)
        memcpy((char *)map + i * Descriptor_size, &descriptors[i], sizeof descriptors[i]);
    *map_key = Map_key;
    return EFI_SUCCESS;
}
