/*
 * Assembles the EFI system table and the loaded image protocol from the console, runtime, boot and
 * ACPI parts, and returns the two values an EFI application receives at entry. The objects are
 * static, so the pointers handed out stay valid after the call.
 */
#include "system_table.h"

#include "acpi_tables.h"
#include "boot_services.h"
#include "runtime_services.h"
#include "text_console.h"

static EFI_SYSTEM_TABLE table;
static EFI_LOADED_IMAGE loaded_image;
static EFI_CONFIGURATION_TABLE configuration[1];
static CHAR16 vendor[] = u"Quillmark zcu102 test firmware";

/* Handles are opaque to the application; these objects only give them distinct addresses. */
static char image_handle_object, console_handle_object;

Efi_handoff system_table_init(const Pe_image *image, int with_acpi)
{
    static EFI_GUID acpi_20_guid = ACPI_20_TABLE_GUID;
    EFI_HANDLE const image_handle = &image_handle_object;

    /* Filled before boot_services_init() is given its address. */
    loaded_image.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    loaded_image.SystemTable = &table;
    loaded_image.ImageBase = (VOID *)image->base;
    loaded_image.ImageSize = image->size;
    loaded_image.ImageCodeType = EfiLoaderCode;
    loaded_image.ImageDataType = EfiLoaderData;

    table.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
    table.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
    table.Hdr.HeaderSize = sizeof table;
    table.FirmwareVendor = vendor;
    table.FirmwareRevision = 1;
    table.ConsoleInHandle = &console_handle_object;
    table.ConIn = text_input_init();
    table.ConsoleOutHandle = &console_handle_object;
    table.ConOut = text_output_init();
    table.StandardErrorHandle = &console_handle_object;
    /* Shares the output interface, so ConOut has to be set first. */
    table.StdErr = table.ConOut;
    table.RuntimeServices = runtime_services_init();
    table.BootServices = boot_services_init(image_handle, &loaded_image);
    /* Without ACPI the entry count keeps its static zero, and the configuration pointer set below
       then refers to an empty list. */
    if (with_acpi) {
        configuration[0].VendorGuid = acpi_20_guid;
        configuration[0].VendorTable = acpi_tables_build();
        table.NumberOfTableEntries = 1;
    }
    table.ConfigurationTable = configuration;
    return (Efi_handoff){ image_handle, &table };
}
