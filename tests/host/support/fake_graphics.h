#pragma once

#include <deque>
#include <string>
#include <vector>

#include "efi/efi_headers.h"

// A Graphics Output Protocol for the fake firmware. `QueryMode(i)` answers `modes[i]`, each
// time with a fresh copy of its information; with `started` false it answers EFI_NOT_STARTED
// until `SetMode` was called.
struct Fake_graphics
{
  struct Mode
  {
    EFI_STATUS status;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
  };

  Fake_graphics();
  Fake_graphics(const Fake_graphics&) = delete;
  Fake_graphics& operator=(const Fake_graphics&) = delete;

  // Makes `modes[current]` the current mode, with a frame buffer; MaxMode counts `modes`.
  void set_current(UINT32 current, unsigned long long fb_base, unsigned long long fb_size);

  std::vector<Mode> modes;
  bool started = true;
  // What SetMode answers; it starts the firmware only when it succeeds.
  EFI_STATUS set_mode_status = EFI_SUCCESS;
  // QueryMode succeeds but hands out no information.
  bool no_information = false;
  // QueryMode and SetMode calls in order, as "Q<mode>" and "S<mode>".
  std::vector<std::string> calls;

  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION current_info{};
  std::deque<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> answers; // what QueryMode handed out
};

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_information(UINT32 width, UINT32 height,
                                                      EFI_GRAPHICS_PIXEL_FORMAT format,
                                                      UINT32 pixels_per_line);
