/*
 * Fills one static boot services table and answers the calls made through it. Page, pool and map
 * requests pass straight to the memory map module, protocol lookups are checked against the one
 * handle and interface recorded at start, and slots without a handler here get stubs that only
 * return a status. Handlers first go through boot_service_enter, which tests the flag that a
 * successful ExitBootServices sets. boot_services_init has to run before the table is handed out,
 * as the lookups depend on what it records.
 */
#include "boot_services.h"

#include <stddef.h>

#include "efi_stub.h"
#include "exit_status.h"
#include "firmware_ranges.h"
#include "mem.h"
#include "memory_map.h"
#include "semihosting.h"
#include "uart.h"

static EFI_BOOT_SERVICES services;
static EFI_HANDLE the_image;
static EFI_LOADED_IMAGE *the_loaded_image;
/* This and the flag below change while the image runs, so they sit in the state section; in
   ordinary data they would differ from the snapshot. */
static FW_STATE EFI_TPL current_tpl;
static FW_STATE int exited;

void boot_service_enter(const char *name, const void *caller)
{
    /* The normal path while boot services last: nothing is printed and the handler carries on. */
    if (!exited)
        return;
    uart_puts("\r\nFW: boot service ");
    if (name) {
        uart_puts(name);
        uart_puts(" ");
    }
    uart_puts("called after ExitBootServices, from ");
    uart_put_hex((uint64_t)caller);
    uart_puts("\r\n");
    semihosting_exit(Exit_boot_service_after_exit);
}

/* The level is only recorded, neither compared with the old one nor applied to interrupts. The
   caller gets the old level back to pass to RestoreTPL. */
static EFI_TPL EFIAPI raise_tpl(EFI_TPL tpl)
{
    BOOT_SERVICE_ENTER("RaiseTPL");
    const EFI_TPL old = current_tpl;
    current_tpl = tpl;
    return old;
}

static VOID EFIAPI restore_tpl(EFI_TPL tpl)
{
    BOOT_SERVICE_ENTER("RestoreTPL");
    current_tpl = tpl;
}

static EFI_STATUS EFIAPI allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                        EFI_PHYSICAL_ADDRESS *address)
{
    BOOT_SERVICE_ENTER("AllocatePages");
    return memory_map_allocate_pages(how, type, pages, address);
}

static EFI_STATUS EFIAPI free_pages(EFI_PHYSICAL_ADDRESS address, UINTN pages)
{
    BOOT_SERVICE_ENTER("FreePages");
    return memory_map_free_pages(address, pages);
}

static EFI_STATUS EFIAPI get_memory_map(UINTN *map_size, EFI_MEMORY_DESCRIPTOR *map,
                                        UINTN *map_key, UINTN *descriptor_size,
                                        UINT32 *descriptor_version)
{
    BOOT_SERVICE_ENTER("GetMemoryMap");
    return memory_map_get(map_size, map, map_key, descriptor_size, descriptor_version);
}

static EFI_STATUS EFIAPI allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer)
{
    BOOT_SERVICE_ENTER("AllocatePool");
    return memory_map_allocate_pool(type, size, buffer);
}

static EFI_STATUS EFIAPI free_pool(VOID *buffer)
{
    BOOT_SERVICE_ENTER("FreePool");
    return memory_map_free_pool(buffer);
}

/* Shared by HandleProtocol and OpenProtocol. It leaves BOOT_SERVICE_ENTER to them, because the
   macro takes the return address of the function it stands in, and from here that could name the
   firmware instead of the image. On failure *interface is left as it was. */
static EFI_STATUS find_protocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface)
{
    static EFI_GUID loaded_image_guid = LOADED_IMAGE_PROTOCOL;
    /* Checked first, since the comparison below reads through protocol and success writes through
       interface. */
    if (!protocol || !interface)
        return EFI_INVALID_PARAMETER;
    if (handle != the_image || memcmp(protocol, &loaded_image_guid, sizeof loaded_image_guid))
        return EFI_UNSUPPORTED;
    *interface = the_loaded_image;
    return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI handle_protocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface)
{
    BOOT_SERVICE_ENTER("HandleProtocol");
    return find_protocol(handle, protocol, interface);
}

/* Agent, controller and attributes have no effect: opens are not tracked, so the answer equals
   that of HandleProtocol. */
static EFI_STATUS EFIAPI open_protocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface,
                                       EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes)
{
    BOOT_SERVICE_ENTER("OpenProtocol");
    (void)agent;
    (void)controller;
    (void)attributes;
    return find_protocol(handle, protocol, interface);
}

/* A stale key means the caller has not seen the current map: refused, and the services stay,
 * so that it can read the map again and retry. */
static EFI_STATUS EFIAPI exit_boot_services(EFI_HANDLE handle, UINTN map_key)
{
    BOOT_SERVICE_ENTER("ExitBootServices");
    if (handle != the_image || map_key != memory_map_key())
        return EFI_INVALID_PARAMETER;
    /* Set only on success. From here on, another call to any handler in this table, this one
       included, ends the run. */
    exited = 1;
    return EFI_SUCCESS;
}

EFI_BOOT_SERVICES *boot_services_init(EFI_HANDLE image_handle, EFI_LOADED_IMAGE *loaded_image)
{
    the_image = image_handle;
    the_loaded_image = loaded_image;
    current_tpl = TPL_APPLICATION;
    /* Covers everything from the first function slot to the end of the table, leaving the header
       out. It must precede the assignments below, which replace the stubs where a real handler
       exists; the other way round it would wipe them out. */
    efi_fill_slots(&services.RaiseTPL, sizeof services - offsetof(EFI_BOOT_SERVICES, RaiseTPL),
                   EFI_UNSUPPORTED, Stub_boot_time);
    services.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
    services.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
    services.Hdr.HeaderSize = sizeof services;
    services.RaiseTPL = raise_tpl;
    services.RestoreTPL = restore_tpl;
    services.AllocatePages = allocate_pages;
    services.FreePages = free_pages;
    services.GetMemoryMap = get_memory_map;
    services.AllocatePool = allocate_pool;
    services.FreePool = free_pool;
    services.HandleProtocol = handle_protocol;
    services.OpenProtocol = open_protocol;
    /* No protocol but the loaded image exists, so every search finds nothing. */
    EFI_STUB_SLOT(services, LocateHandle, EFI_NOT_FOUND, Stub_boot_time);
    EFI_STUB_SLOT(services, LocateHandleBuffer, EFI_NOT_FOUND, Stub_boot_time);
    EFI_STUB_SLOT(services, LocateProtocol, EFI_NOT_FOUND, Stub_boot_time);
    services.ExitBootServices = exit_boot_services;
    return &services;
}
