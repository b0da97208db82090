#ifndef BOOT_SERVICES_H
#define BOOT_SERVICES_H

#include <efi.h>

/* The boot services table. The loaded-image protocol is the one protocol installed: on the
 * image handle. */
EFI_BOOT_SERVICES *boot_services_init(EFI_HANDLE image_handle, EFI_LOADED_IMAGE *loaded_image);

#endif
