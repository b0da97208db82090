#ifndef SYSTEM_TABLE_H
#define SYSTEM_TABLE_H

#include <efi.h>

#include "pe_image.h"

typedef struct {
    EFI_HANDLE image_handle;
    EFI_SYSTEM_TABLE *system_table;
} Efi_handoff;

/* Builds the system table for the loaded image, with or without the ACPI table. */
Efi_handoff system_table_init(const Pe_image *image, int with_acpi);

#endif
