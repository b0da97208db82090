/* Fills function slots of a firmware table with functions that only return a status. */
#ifndef EFI_STUB_H
#define EFI_STUB_H

#include <efi.h>

/* Every pointer slot in [first, first + bytes) gets a function that ignores its arguments
 * and returns status: EFI_SUCCESS, EFI_UNSUPPORTED or EFI_NOT_FOUND. */
void efi_fill_slots(void *first, UINTN bytes, EFI_STATUS status);

#define EFI_STUB_SLOT(table, member, status) \
    efi_fill_slots(&(table).member, sizeof (table).member, status)

#endif
