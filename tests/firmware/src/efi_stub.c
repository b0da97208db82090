/*
 * Defines pairs of functions that return a fixed status and writes the address of one of them into
 * a run of table slots. The boot-time half of each pair goes through boot_service_enter first.
 */
#include "efi_stub.h"

#include "boot_services.h"
#include "mem.h"

typedef EFI_STATUS (EFIAPI *Stub)(void);

/* AAPCS64 lets a callee ignore arguments, so one argument-less function serves every slot. */
#define STUBS(name, status)                                                   \
    static EFI_STATUS EFIAPI name(void) { return status; }                    \
    static EFI_STATUS EFIAPI boot_##name(void)                                \
    {                                                                         \
        BOOT_SERVICE_ENTER(0);                                                \
        return status;                                                        \
    }

STUBS(success, EFI_SUCCESS)
STUBS(unsupported, EFI_UNSUPPORTED)
STUBS(not_found, EFI_NOT_FOUND)

void efi_fill_slots(void *first, UINTN bytes, EFI_STATUS status, Stub_kind kind)
{
    const int boot = kind == Stub_boot_time;
    /* Any status other than success or not found ends up as EFI_UNSUPPORTED. */
    const Stub fn = status == EFI_SUCCESS     ? (boot ? boot_success : success)
                    : status == EFI_NOT_FOUND ? (boot ? boot_not_found : not_found)
                                              : (boot ? boot_unsupported : unsupported);
    /* Only whole slots are written: with 8-byte pointers, 20 bytes take two and the last 4 stay
       untouched. */
    for (UINTN off = 0; off + sizeof fn <= bytes; off += sizeof fn)
        memcpy((char *)first + off, &fn, sizeof fn);
}
