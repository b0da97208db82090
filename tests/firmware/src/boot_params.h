/* The words the runner leaves at FW_PARAM_BASE (-device loader,data=...,data-len=4). */
#ifndef BOOT_PARAMS_H
#define BOOT_PARAMS_H

#include <stdint.h>

#include "layout.h"

enum { Boot_flag_no_acpi = 1u << 0 };

typedef struct {
    uint32_t ram_mib;    /* 0: the whole 2 GiB window; else a power of two, the RAM emulated */
    uint32_t flags;      /* Boot_flag_* */
    uint32_t image_size; /* bytes of the raw .efi file at FW_RAW_IMAGE_BASE */
} Boot_params;

static inline const volatile Boot_params *boot_params(void)
{
    return (const volatile Boot_params *)FW_PARAM_BASE;
}

#endif
