#include "boot_services.h"

#include <stddef.h>

#include "efi_stub.h"
#include "mem.h"
#include "memory_map.h"
#include "pool.h"

static EFI_BOOT_SERVICES services;
static EFI_HANDLE the_image;
static EFI_LOADED_IMAGE *the_loaded_image;
static EFI_TPL current_tpl = TPL_APPLICATION;

static EFI_TPL EFIAPI raise_tpl(EFI_TPL tpl)
{
    const EFI_TPL old = current_tpl;
    current_tpl = tpl;
    return old;
}

static VOID EFIAPI restore_tpl(EFI_TPL tpl)
{
    current_tpl = tpl;
}

static EFI_STATUS EFIAPI allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer)
{
    (void)type;
    if (!buffer)
        return EFI_INVALID_PARAMETER;
    *buffer = pool_allocate(size);
    return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

static EFI_STATUS EFIAPI free_pool(VOID *buffer)
{
    return buffer ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

static EFI_STATUS EFIAPI handle_protocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface)
{
    static EFI_GUID loaded_image_guid = LOADED_IMAGE_PROTOCOL;
    if (!protocol || !interface)
        return EFI_INVALID_PARAMETER;
    if (handle != the_image || memcmp(protocol, &loaded_image_guid, sizeof loaded_image_guid))
        return EFI_UNSUPPORTED;
    *interface = the_loaded_image;
    return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI open_protocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **interface,
                                       EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes)
{
    (void)agent;
    (void)controller;
    (void)attributes;
    return handle_protocol(handle, protocol, interface);
}

static EFI_STATUS EFIAPI exit_boot_services(EFI_HANDLE handle, UINTN map_key)
{
    if (handle != the_image || map_key != memory_map_key())
        return EFI_INVALID_PARAMETER;
    return EFI_SUCCESS;
}

EFI_BOOT_SERVICES *boot_services_init(EFI_HANDLE image_handle, EFI_LOADED_IMAGE *loaded_image)
{
    the_image = image_handle;
    the_loaded_image = loaded_image;
    efi_fill_slots(&services.RaiseTPL,
                   sizeof services - offsetof(EFI_BOOT_SERVICES, RaiseTPL), EFI_UNSUPPORTED);
    services.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
    services.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
    services.Hdr.HeaderSize = sizeof services;
    services.RaiseTPL = raise_tpl;
    services.RestoreTPL = restore_tpl;
    services.AllocatePool = allocate_pool;
    services.FreePool = free_pool;
    services.GetMemoryMap = memory_map_get;
    services.HandleProtocol = handle_protocol;
    services.OpenProtocol = open_protocol;
    /* No protocol but the loaded image exists, so every search finds nothing. */
    EFI_STUB_SLOT(services, LocateHandle, EFI_NOT_FOUND);
    EFI_STUB_SLOT(services, LocateHandleBuffer, EFI_NOT_FOUND);
    EFI_STUB_SLOT(services, LocateProtocol, EFI_NOT_FOUND);
    services.ExitBootServices = exit_boot_services;
    return &services;
}
