/*
 * Implements a Graphics Output Protocol whose two calls answer from the `Fake_graphics` object
 * that `fake_firmware` owns. That object must be in place before either call, as the callbacks
 * ignore the protocol pointer they are given. Both log themselves before any check, so refused
 * calls appear in `calls` too.
 */
#include "fake_graphics.h"

#include "fake_firmware.h"

static Fake_graphics& graphics() { return *fake_firmware->graphics; }

static EFI_STATUS EFIAPI query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 number, UINTN* size,
                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info)
{
  Fake_graphics& g = graphics();
  g.calls.push_back("Q" + std::to_string(number));
  if (!g.started)
    return EFI_NOT_STARTED;
  if (number >= g.modes.size())
    return EFI_INVALID_PARAMETER;
  const Fake_graphics::Mode& m = g.modes[number];
  if (EFI_ERROR(m.status))
    return m.status;
  if (g.no_information)
    return m.status;
  // A deque does not move its elements when it grows at the end, so information handed out earlier
  // stays valid while the loader queries further modes.
  g.answers.push_back(m.info);
  *info = &g.answers.back();
  *size = sizeof **info;
  return m.status;
}

static EFI_STATUS EFIAPI set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 number)
{
  Fake_graphics& g = graphics();
  g.calls.push_back("S" + std::to_string(number));
  if (EFI_ERROR(g.set_mode_status))
    return g.set_mode_status;
  // Only unlocks `query_mode`; the current mode and frame buffer change through `set_current`
  // alone.
  g.started = true;
  return EFI_SUCCESS;
}

Fake_graphics::Fake_graphics()
{
  protocol.QueryMode = query_mode;
  protocol.SetMode = set_mode;
  // The protocol points into its own object, so a copy would still refer to the original's mode;
  // hence the deleted copy operations.
  protocol.Mode = &mode;
  mode.Info = &current_info;
  mode.SizeOfInfo = sizeof current_info;
}

// Call it after `modes` is filled: the count is taken now, and `at` throws if `current` is not an
// index into the list.
void Fake_graphics::set_current(UINT32 current, unsigned long long fb_base,
                                unsigned long long fb_size)
{
  mode.MaxMode = static_cast<UINT32>(modes.size());
  mode.Mode = current;
  current_info = modes.at(current).info;
  mode.FrameBufferBase = fb_base;
  mode.FrameBufferSize = fb_size;
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_information(UINT32 width, UINT32 height,
                                                      EFI_GRAPHICS_PIXEL_FORMAT format,
                                                      UINT32 pixels_per_line)
{
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.HorizontalResolution = width;
  info.VerticalResolution = height;
  info.PixelFormat = format;
  info.PixelsPerScanLine = pixels_per_line;
  return info;
}
