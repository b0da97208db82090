/* A minimal ACPI 2.0 root pointer with an empty XSDT, so the configuration table has an RSDP
 * that checks out (signature, revision, length, both checksums). */
#ifndef ACPI_TABLES_H
#define ACPI_TABLES_H

/* Fills in the tables and returns the RSDP's address. */
void *acpi_tables_build(void);

#endif
