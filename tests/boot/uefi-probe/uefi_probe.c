/* EFI application that reports what the firmware tells any program about memory and graphics,
 * one "probe:" line per item, for checking the loader's view against the firmware's own; then
 * it switches the machine off. */
#include <efi.h>
#include <efilib.h>

static void report_memory_map(void)
{
    UINTN entries, key, size;
    UINT32 version;
    UINT8 *map = (UINT8 *)LibMemoryMap(&entries, &key, &size, &version);
    if (!map) {
        Print(L"probe: no memory map\n");
        return;
    }
    Print(L"probe: map entries=%d descriptor_size=%d version=%d\n", entries, size, version);
    for (UINTN i = 0; i < entries; i++) {
        EFI_MEMORY_DESCRIPTOR *d = (EFI_MEMORY_DESCRIPTOR *)(map + i * size);
        Print(L"probe: mm type=%d start=0x%lx pages=0x%lx\n", d->Type, d->PhysicalStart,
              d->NumberOfPages);
    }
}

static void report_graphics(void)
{
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop;
    if (EFI_ERROR(LibLocateProtocol(&GraphicsOutputProtocol, (VOID **)&gop))) {
        Print(L"probe: gop none\n");
        return;
    }
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = gop->Mode->Info;
    Print(L"probe: gop mode=%d max=%d width=%d height=%d format=%d red=0x%x green=0x%x "
          L"blue=0x%x ppsl=%d fb=0x%lx size=%ld\n",
          gop->Mode->Mode, gop->Mode->MaxMode, info->HorizontalResolution,
          info->VerticalResolution, info->PixelFormat, info->PixelInformation.RedMask,
          info->PixelInformation.GreenMask, info->PixelInformation.BlueMask,
          info->PixelsPerScanLine, gop->Mode->FrameBufferBase, gop->Mode->FrameBufferSize);
}

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);
    report_memory_map();
    report_graphics();
    Print(L"probe: done\n");
    uefi_call_wrapper(RT->ResetSystem, 4, EfiResetShutdown, EFI_SUCCESS, 0, NULL);
    return EFI_SUCCESS;
}
