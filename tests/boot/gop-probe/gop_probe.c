/* EFI application that reports the firmware's current graphics mode in one "gop:" line, for
 * checking the loader's video record against what the firmware itself says, and then switches
 * the machine off. */
#include <efi.h>
#include <efilib.h>

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);

    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop;
    if (EFI_ERROR(LibLocateProtocol(&GraphicsOutputProtocol, (VOID **)&gop))) {
        Print(L"gop: none\n");
    } else {
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = gop->Mode->Info;
        Print(L"gop: mode=%d max=%d width=%d height=%d format=%d red=0x%x green=0x%x blue=0x%x "
              L"ppsl=%d fb=0x%lx size=%ld\n",
              gop->Mode->Mode, gop->Mode->MaxMode, info->HorizontalResolution,
              info->VerticalResolution, info->PixelFormat, info->PixelInformation.RedMask,
              info->PixelInformation.GreenMask, info->PixelInformation.BlueMask,
              info->PixelsPerScanLine, gop->Mode->FrameBufferBase, gop->Mode->FrameBufferSize);
    }
    uefi_call_wrapper(RT->ResetSystem, 4, EfiResetShutdown, EFI_SUCCESS, 0, NULL);
    return EFI_SUCCESS;
}
