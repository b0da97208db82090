/*
 * Describes the firmware's memory as a constant table built from section boundary symbols. Each
 * range ends where the next begins, so there are no gaps, and only the last two, state and stack,
 * are marked as changing.
 */
#include "firmware_ranges.h"

#include "layout.h"

/* Only the addresses of these symbols matter; declared as arrays, their names yield the address
   without reading memory. */
extern char __fw_start[], __rt_code_start[], __rt_data_start[], __acpi_start[], __data_start[],
    __tables_start[], __state_start[], __stack_bottom[], __fw_end[];

uint64_t firmware_base(void)
{
    /* The address at run time, so it follows wherever the firmware was placed. */
    return (uint64_t)__fw_start;
}

/* Relocated by start.S like every other address in the firmware's data. */
static const Firmware_range ranges[Firmware_range_count] = {
    { "code", (uint64_t)__fw_start, (uint64_t)__rt_code_start, EfiBootServicesCode, 1 },
    { "runtime code", (uint64_t)__rt_code_start, (uint64_t)__rt_data_start,
      EfiRuntimeServicesCode, 1 },
    { "runtime data", (uint64_t)__rt_data_start, (uint64_t)__acpi_start, EfiRuntimeServicesData, 1 },
    { "ACPI tables", (uint64_t)__acpi_start, (uint64_t)__data_start, EfiACPIReclaimMemory, 1 },
    { "data", (uint64_t)__data_start, (uint64_t)__tables_start, EfiBootServicesData, 1 },
    { "translation tables", (uint64_t)__tables_start, (uint64_t)__state_start, EfiBootServicesData,
      1 },
    { "state", (uint64_t)__state_start, (uint64_t)__stack_bottom, EfiBootServicesData, 0 },
    { "stack", (uint64_t)__stack_bottom, (uint64_t)__fw_end, EfiBootServicesData, 0 },
};

const Firmware_range *firmware_ranges(void)
{
    return ranges;
}
