/* The words the runner leaves in the mailbox (layout.h) before the firmware starts. */
#ifndef BOOT_PARAMS_H
#define BOOT_PARAMS_H

#include <stdint.h>

#include "layout.h"

enum { Boot_flag_no_acpi = 1u << 0 };

/* Where the firmware places the image in RAM. */
enum Placement { Placement_low = 0, Placement_middle = 1, Placement_high = 2 };

typedef struct {
    uint32_t ram_mib;    /* the RAM emulated: a power of two from 64 to 2048 */
    uint32_t flags;      /* Boot_flag_* */
    uint64_t image_size; /* bytes of the raw .efi file at MAILBOX_IMAGE */
    uint32_t placement;  /* enum Placement */
} Boot_params;

static inline const volatile Boot_params *boot_params(void)
{
    return (const volatile Boot_params *)MAILBOX_PARAMS;
}

#endif
