/* Fills function slots of a firmware table with functions that only return a status. */
#ifndef EFI_STUB_H
#define EFI_STUB_H

#include <efi.h>

/* Boot-time stubs fail loudly once the boot services are gone (boot_service_enter); runtime
 * stubs keep answering. */
typedef enum { Stub_runtime, Stub_boot_time } Stub_kind;

/* Every pointer slot in [first, first + bytes) gets a function that ignores its arguments
 * and returns status: EFI_SUCCESS, EFI_UNSUPPORTED or EFI_NOT_FOUND. */
void efi_fill_slots(void *first, UINTN bytes, EFI_STATUS status, Stub_kind kind);

#define EFI_STUB_SLOT(table, member, status, kind) \
    efi_fill_slots(&(table).member, sizeof (table).member, status, kind)

#endif
