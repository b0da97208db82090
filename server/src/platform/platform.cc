/*
 * Walks the linked-in board candidates, makes the first match current and initialises it; resets
 * then go through that board.
 */
#include "platform/platform.h"

#include "ARCH-arm64/cpu/cpu.h"
#include "runtime/link_symbols.h"

Platform* current_platform;

void select_platform(Platform* const* first, Platform* const* last)
{
  for (Platform* const* p = first; p != last; ++p)
    if (*p && (*p)->probe())
      {
        // Set before `init`, since `phys_ptr` and `phys_of` go through it.
        current_platform = *p;
        current_platform->init();
        return;
      }
}

void select_platform() { select_platform(platform_list_begin(), platform_list_end()); }

void platform_reboot()
{
  current_platform->reboot();
  // Catches a board whose `reboot` returns.
  halt_forever();
}
