#ifndef RUNTIME_SERVICES_H
#define RUNTIME_SERVICES_H

#include <efi.h>

/* No variables exist; ResetSystem ends the run as a reset request. */
EFI_RUNTIME_SERVICES *runtime_services_init(void);

#endif
