#ifndef BOOT_SERVICES_H
#define BOOT_SERVICES_H

#include <efi.h>

/* The boot services table. The loaded-image protocol is the one protocol installed: on the
 * image handle. */
EFI_BOOT_SERVICES *boot_services_init(EFI_HANDLE image_handle, EFI_LOADED_IMAGE *loaded_image);

/* Called first by every boot service and boot-time protocol function: once ExitBootServices
 * succeeded, it ends the run with Exit_boot_service_after_exit, naming the service (null for
 * one of the shared stubs) and where it was called from. */
void boot_service_enter(const char *name, const void *caller);

#define BOOT_SERVICE_ENTER(name) boot_service_enter(name, __builtin_return_address(0))

#endif
