/*
 * Builds both tables in static storage and links them: the returned root pointer holds the XSDT's
 * address. Each checksum is written only after the fields it covers, since a later change to any
 * of them would spoil the zero sum.
 */
#include "acpi_tables.h"

#include <stdint.h>

#include "mem.h"

typedef struct __attribute__((packed)) {
    char signature[8];
    uint8_t checksum;
    char oem_id[6];
    uint8_t revision;
    uint32_t rsdt_address;
    uint32_t length;
    uint64_t xsdt_address;
    uint8_t extended_checksum;
    uint8_t reserved[3];
} Rsdp;

typedef struct __attribute__((packed)) {
    char signature[4];
    uint32_t length;
    uint8_t revision;
    uint8_t checksum;
    char oem_id[6];
    char oem_table_id[8];
    uint32_t oem_revision;
    char creator_id[4];
    uint32_t creator_revision;
} Sdt_header;

_Static_assert(sizeof(Rsdp) == 36, "ACPI 2.0 RSDP");
_Static_assert(sizeof(Sdt_header) == 36, "ACPI table header");

enum { Rsdp_v1_length = 20 };

/* In ACPI-reclaim memory, as the memory map reports the section. */
static Rsdp rsdp __attribute__((aligned(16), section(".acpi")));
static Sdt_header xsdt __attribute__((aligned(16), section(".acpi")));

/* The value that makes the bytes sum to zero. */
static uint8_t checksum(const void *p, unsigned n)
{
    uint8_t sum = 0;
    for (const uint8_t *b = p; n; n--)
        sum += *b++;
    /* Negating modulo 256 does it: bytes that add up to 0xF0 give 0x10. The checksum field itself
       must still be zero while it is summed. */
    return (uint8_t)-sum;
}

void *acpi_tables_build(void)
{
    memcpy(xsdt.signature, "XSDT", 4);
    /* The length covers the header alone, which is what makes the table empty: no entry addresses
       follow. */
    xsdt.length = sizeof xsdt;
    xsdt.revision = 1;
    memcpy(xsdt.oem_id, "QMTEST", 6);
    memcpy(xsdt.oem_table_id, "ZCU102FW", 8);
    memcpy(xsdt.creator_id, "QMFW", 4);
    xsdt.checksum = checksum(&xsdt, sizeof xsdt);

    memcpy(rsdp.signature, "RSD PTR ", 8);
    memcpy(rsdp.oem_id, "QMTEST", 6);
    rsdp.revision = 2;
    rsdp.length = sizeof rsdp;
    rsdp.xsdt_address = (uint64_t)&xsdt;
    rsdp.checksum = checksum(&rsdp, Rsdp_v1_length);
    /* Comes after the first checksum because these 36 bytes include the 20 that one covers, and
       its own byte. */
    rsdp.extended_checksum = checksum(&rsdp, sizeof rsdp);
    return &rsdp;
}
