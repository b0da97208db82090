/* A plain store loop over free memory for make bench: the reference fill over as many bytes as
 * `store_bytes` holds, rounded up to 64, taken from the firmware's free ranges in the order of
 * its memory map, each allocated at its own address and filled whole or in part. What the boot
 * with memory presetting does to the same count of bytes, at the least cost QEMU allows. The
 * file carries 0 behind the marker; the benchmark writes the byte count it wants into a copy of
 * the file. Prints the count, then returns. */
#include <efi.h>
#include <efilib.h>

#include "reference_loops.h"

/* Found in the file by its marker, so volatile: the compiler must read what the file says. */
static volatile struct
{
    char marker[16];
    UINT64 bytes;
} store_bytes = {"store-loop bytes", 0};

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);
    UINTN left = (store_bytes.bytes + 63) & ~63ULL;
    if (left == 0) {
        Print(L"store-loop: no byte count in the file\n");
        return EFI_INVALID_PARAMETER;
    }
    const UINTN count = left;
    UINTN entries, key, size;
    UINT32 version;
    /* The map as it is before the first allocation: each free range is allocated whole at its
     * own address, which leaves the others as they were. */
    EFI_MEMORY_DESCRIPTOR *map = LibMemoryMap(&entries, &key, &size, &version);
    if (!map) {
        Print(L"store-loop: no memory map\n");
        return EFI_DEVICE_ERROR;
    }
    for (UINTN i = 0; i < entries && left; i++) {
        const EFI_MEMORY_DESCRIPTOR *d = (const EFI_MEMORY_DESCRIPTOR *)((UINT8 *)map + i * size);
        if (d->Type != EfiConventionalMemory)
            continue;
        EFI_PHYSICAL_ADDRESS base = d->PhysicalStart;
        EFI_STATUS s = uefi_call_wrapper(BS->AllocatePages, 4, AllocateAddress, EfiLoaderData,
                                         d->NumberOfPages, &base);
        if (EFI_ERROR(s)) {
            Print(L"store-loop: the free range at %lx cannot be allocated: %r\n", d->PhysicalStart, s);
            return s;
        }
        const UINTN bytes = d->NumberOfPages * EFI_PAGE_SIZE;
        const UINTN stored = bytes < left ? bytes : left;
        reference_fill((void *)base, 0xa5, stored);
        left -= stored;
    }
    if (left) {
        Print(L"store-loop: %ld of %ld bytes found free\n", count - left, count);
        return EFI_OUT_OF_RESOURCES;
    }
    Print(L"store-loop: %ld bytes stored\n", count);
    return EFI_SUCCESS;
}
