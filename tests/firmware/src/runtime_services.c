/*
 * Fills a static runtime services table with stubs and then replaces the few entries that need
 * another answer.
 */
#include "runtime_services.h"

#include <stddef.h>

#include "efi_stub.h"
#include "reset_monitor.h"

static EFI_RUNTIME_SERVICES services;

static EFI_STATUS EFIAPI reset_system(EFI_RESET_TYPE type, EFI_STATUS status, UINTN size,
                                      CHAR16 *data)
{
    (void)type;
    (void)status;
    (void)size;
    (void)data;
    reset_monitor_reset("ResetSystem");
}

EFI_RUNTIME_SERVICES *runtime_services_init(void)
{
    /* Starts at the first function pointer, leaving the header alone, and has to run before the
       assignments below, which it would otherwise overwrite. */
    efi_fill_slots(&services.GetTime, sizeof services - offsetof(EFI_RUNTIME_SERVICES, GetTime),
                   EFI_UNSUPPORTED, Stub_runtime);
    services.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
    services.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
    services.Hdr.HeaderSize = sizeof services;
    EFI_STUB_SLOT(services, GetVariable, EFI_NOT_FOUND, Stub_runtime);
    EFI_STUB_SLOT(services, GetNextVariableName, EFI_NOT_FOUND, Stub_runtime);
    services.ResetSystem = reset_system;
    return &services;
}
