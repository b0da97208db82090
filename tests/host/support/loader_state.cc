#include "loader_state.h"

#include "console/console.h"
#include "efi/efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "handoff/kernel_options.h"
#include "host_libc_streams.h"
#include "memory/memory.h"
#include "modules/boot_image.h"
#include "platform/platform.h"
#include "startup.h"

void reset_loader_state(Uart* console, Platform* platform)
{
  reset_fake_hardware();
  reset_fake_firmware();
  // Start-up reaches the firmware through these, as after the entry.
  Efi::image_handle = nullptr;
  Efi::system_table = &fake_firmware->system_table;
  Efi::rsdp = 0;
  Efi::mode_info = {};
  Efi::fb_base = 0;
  Efi::fb_size = 0;
  discard_loader_stdout();
  set_console(console);
  set_key_source(nullptr);
  current_platform = platform;
  mem_manager->accept_block = nullptr;
  mod_header = nullptr;
  modinfo_end = 0;
  modinfo_limit = 0;
  kernel_options_flags = 0;
  mod_addr = default_mod_addr;
  memory_preset = Memory_preset{};
}

void release_loader_state()
{
  // Whatever a run left unflushed must not reach the next run's console.
  discard_loader_stdout();
  set_console(nullptr);
  set_key_source(nullptr);
  current_platform = nullptr;
}
