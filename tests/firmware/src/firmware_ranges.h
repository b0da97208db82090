/* The firmware's own memory, range by range, as the memory map reports it, the banner lists
 * it and the snapshot covers it. */
#ifndef FIRMWARE_RANGES_H
#define FIRMWARE_RANGES_H

#include <efi.h>
#include <stdint.h>

/* Statics that change while the image runs: kept apart from the constant data, which the
 * snapshot covers. Zero-initialised only. */
#define FW_STATE __attribute__((section(".state")))

typedef struct {
    const char *name;
    uint64_t begin, end; /* [begin, end), page aligned */
    UINT32 type;         /* EFI memory type */
    int constant;        /* unchanged from the image's start on, so in the snapshot */
} Firmware_range;

enum { Firmware_range_count = 8 };

/* In address order, together from firmware_base() to firmware_base() + FW_SIZE. */
const Firmware_range *firmware_ranges(void);

uint64_t firmware_base(void);

#endif
