#include "efi_stub.h"

#include "mem.h"

/* AAPCS64 lets a callee ignore arguments, so one argument-less function serves every slot. */
static EFI_STATUS EFIAPI success(void) { return EFI_SUCCESS; }
static EFI_STATUS EFIAPI unsupported(void) { return EFI_UNSUPPORTED; }
static EFI_STATUS EFIAPI not_found(void) { return EFI_NOT_FOUND; }

void efi_fill_slots(void *first, UINTN bytes, EFI_STATUS status)
{
    EFI_STATUS (EFIAPI *const fn)(void) =
        status == EFI_SUCCESS ? success : status == EFI_NOT_FOUND ? not_found : unsupported;
    for (UINTN off = 0; off + sizeof fn <= bytes; off += sizeof fn)
        memcpy((char *)first + off, &fn, sizeof fn);
}
