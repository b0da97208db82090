/* A plain copy for make bench's instruction count: the reference loop over as many bytes as
 * `copy_bytes` holds, rounded up to 64, run once between `copy_loop` and `copy_loop_end`, whose
 * addresses the benchmark reads from the linked program. The file carries 0 behind the marker;
 * the benchmark writes the byte count it wants into a copy of the file. Prints the count, then
 * returns. */
#include <efi.h>
#include <efilib.h>

#include "reference_loops.h"

/* Found in the file by its marker, so volatile: the compiler must read what the file says. */
static volatile struct
{
    char marker[16];
    UINT64 bytes;
} copy_bytes = {"copy-loop bytes", 0};

__attribute__((noinline)) void copy_loop(void *dst, const void *src, UINTN count)
{
    reference_copy(dst, src, count);
}

/* Where the count ends: reached right after the copy. */
__attribute__((noinline)) void copy_loop_end(void)
{
    __asm__ volatile("");
}

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);
    const UINTN count = (copy_bytes.bytes + 63) & ~63ULL;
    if (count == 0) {
        Print(L"copy-loop: no byte count in the file\n");
        return EFI_INVALID_PARAMETER;
    }
    EFI_PHYSICAL_ADDRESS base;
    const UINTN pages = 2 * EFI_SIZE_TO_PAGES(count);
    EFI_STATUS s = uefi_call_wrapper(BS->AllocatePages, 4, AllocateAnyPages, EfiLoaderData, pages, &base);
    if (EFI_ERROR(s)) {
        Print(L"copy-loop: no memory for 2 x %ld bytes: %r\n", count, s);
        return s;
    }
    unsigned char *src = (unsigned char *)base;
    copy_loop(src + EFI_SIZE_TO_PAGES(count) * EFI_PAGE_SIZE, src, count);
    copy_loop_end();
    Print(L"copy-loop: %ld bytes copied\n", count);
    return EFI_SUCCESS;
}
