#include "efi/efi.h"

#include <string.h>

static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36,
              "the mode information is nine 32-bit values");

static EFI_STATUS query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, UINT32 mode,
                             EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info)
{
  UINTN size;
  return gop->QueryMode(gop, mode, &size, info);
}

static void print_bad_mode(INT32 mode, EFI_STATUS status)
{
  CHAR16 text[64];
  StatusToString(text, status);
  Print(efi_text(u"EFI GOP: %d: Bad response from QueryMode: %s (%d)\n"), mode, text,
        static_cast<INT32>(status));
}

void Efi::setup_gop()
{
  EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop;
  if (EFI_ERROR(LibLocateProtocol(&guid, reinterpret_cast<void**>(&gop))))
    {
      Print(efi_text(u"No Graphics\n"));
      return;
    }
  // A protocol without a current mode has nothing to compare the listed modes with.
  if (!gop->Mode || !gop->Mode->Info)
    {
      Print(efi_text(u"EFI GOP: no current mode\n"));
      return;
    }

  // The firmware owns the current mode; of the modes it lists, the one matching it is kept.
  for (INT32 i = 0; i < static_cast<INT32>(gop->Mode->MaxMode); ++i)
    {
      EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
      EFI_STATUS status = query_mode(gop, i, &info);
      // Some firmware describes modes only once a mode was set; setting the current one
      // changes nothing else.
      if (status == EFI_NOT_STARTED)
        {
          gop->SetMode(gop, gop->Mode->Mode);
          status = query_mode(gop, i, &info);
        }
      if (EFI_ERROR(status))
        {
          print_bad_mode(i, status);
          continue;
        }
      if (!info)
        {
          Print(efi_text(u"EFI GOP: %d: QueryMode gave no mode information\n"), i);
          continue;
        }
      if (memcmp(info, gop->Mode->Info, sizeof(mode_info)) == 0)
        {
          memcpy(&mode_info, info, sizeof(mode_info));
          fb_base = gop->Mode->FrameBufferBase;
          fb_size = static_cast<unsigned>(gop->Mode->FrameBufferSize);
        }
    }
}
