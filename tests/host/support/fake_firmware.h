#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "efi/efi_headers.h"
#include "fake_graphics.h"
#include "fake_tpm.h"

// The firmware and its library as the host build sees them: a system table with a text console
// and configuration tables, and fakes of the library calls the loader makes. Tests set and read
// it; `reset_fake_firmware` restores an empty firmware.
struct Fake_firmware
{
  Fake_firmware();
  Fake_firmware(const Fake_firmware&) = delete;
  Fake_firmware& operator=(const Fake_firmware&) = delete;

  // Points the system table at the console, the service tables and at `configuration_tables`
  // as they are now.
  void install_tables();
  // Appends `pages` pages of `type` from `start` to the memory map.
  void add_descriptor(UINT32 type, unsigned long long start, unsigned long long pages);
  // Describes the loader's image to the loaded image protocol.
  void set_loaded_image(unsigned long long base, unsigned long long size);

  EFI_SYSTEM_TABLE system_table{};
  SIMPLE_TEXT_OUTPUT_INTERFACE con_out{};
  SIMPLE_INPUT_INTERFACE con_in{};
  EFI_BOOT_SERVICES boot_services{};
  EFI_RUNTIME_SERVICES runtime_services{};
  std::vector<EFI_CONFIGURATION_TABLE> configuration_tables;

  // What InitializeLib was given.
  unsigned initialize_calls = 0;
  EFI_HANDLE initialized_handle = nullptr;
  EFI_SYSTEM_TABLE* initialized_table = nullptr;

  std::u16string printed;          // through Print, in order, formatted
  // Called with each text that reaches the console, through Print or OutputString.
  std::function<void(const std::u16string&)> on_output;
  std::vector<std::u16string> outputs; // one entry per OutputString call that succeeded
  EFI_STATUS console_status = EFI_SUCCESS; // what OutputString answers
  // Handed out by ReadKeyStroke, then EFI_NOT_READY. A list, which unlike a deque allocates
  // nothing while empty: the fuzz targets reset the firmware for every run.
  std::list<EFI_INPUT_KEY> keys;
  // With `key_always_pressed`, ReadKeyStroke hands out `pressed_key` once `keys` are gone.
  bool key_always_pressed = false;
  EFI_INPUT_KEY pressed_key = {0, u'\r'};
  unsigned key_reads = 0;

  // The memory map GetMemoryMap returns, each descriptor at `descriptor_size` bytes; it fails
  // with `memory_map_fails`. The firmware has no allocator: a loader that asked its library
  // for a map in a pool would not link.
  std::vector<EFI_MEMORY_DESCRIPTOR> memory_map;
  UINTN descriptor_size = 48;
  UINT32 descriptor_version = 1;
  bool memory_map_fails = false;
  UINTN map_key = 0x4d4d;

  // What HandleProtocol answers for the loaded image protocol: `loaded_image` for the handle
  // InitializeLib was given, unless `no_loaded_image`.
  EFI_LOADED_IMAGE loaded_image{};
  bool no_loaded_image = false;

  // The Graphics Output Protocol LibLocateProtocol finds; none when null.
  std::unique_ptr<Fake_graphics> graphics;
  // The TPM protocol LibLocateProtocol finds; none when null.
  std::unique_ptr<Fake_tpm> tpm;

  // ExitBootServices answers `exit_status` and records what it was given, and whether the
  // processor had been touched by then: interrupts, caches, or an entry called. It refuses a
  // key other than `map_key`; the first `map_changes_at_exit` calls change the map (and its
  // key) before they refuse.
  EFI_STATUS exit_status = EFI_SUCCESS;
  unsigned map_changes_at_exit = 0;
  unsigned exit_calls = 0;
  EFI_HANDLE exit_handle = nullptr;
  UINTN exit_key = 0;
  bool cpu_changed_before_exit = false;

  // ResetSystem's reset types, in call order; it returns, as a reset that did not happen.
  std::vector<EFI_RESET_TYPE> resets;
};

extern Fake_firmware* fake_firmware;
void reset_fake_firmware();

EFI_MEMORY_DESCRIPTOR memory_descriptor(UINT32 type, unsigned long long start, unsigned long long pages);
