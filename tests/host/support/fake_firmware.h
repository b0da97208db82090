#pragma once

#include <deque>
#include <string>
#include <vector>

#include "efi/efi_headers.h"

// The firmware and its library as the host build sees them: a system table with a text console
// and configuration tables, and fakes of the library calls the loader makes. Tests set and read
// it; `reset_fake_firmware` restores an empty firmware.
struct Fake_firmware
{
  Fake_firmware();
  Fake_firmware(const Fake_firmware&) = delete;
  Fake_firmware& operator=(const Fake_firmware&) = delete;

  // Points the system table at the console and at `configuration_tables` as they are now.
  void install_tables();

  EFI_SYSTEM_TABLE system_table{};
  SIMPLE_TEXT_OUTPUT_INTERFACE con_out{};
  SIMPLE_INPUT_INTERFACE con_in{};
  std::vector<EFI_CONFIGURATION_TABLE> configuration_tables;

  // What InitializeLib was given.
  unsigned initialize_calls = 0;
  EFI_HANDLE initialized_handle = nullptr;
  EFI_SYSTEM_TABLE* initialized_table = nullptr;

  std::u16string printed;          // through Print, in order
  std::vector<std::u16string> outputs; // one entry per OutputString call
  std::deque<EFI_INPUT_KEY> keys;  // handed out by ReadKeyStroke, then EFI_NOT_READY
  unsigned key_reads = 0;

  // The memory map LibMemoryMap returns, each descriptor at `descriptor_size` bytes.
  std::vector<EFI_MEMORY_DESCRIPTOR> memory_map;
  UINTN descriptor_size = 48;
  UINT32 descriptor_version = 1;
  bool memory_map_fails = false;
  std::vector<unsigned char> memory_map_buffer;
};

extern Fake_firmware* fake_firmware;
void reset_fake_firmware();

EFI_MEMORY_DESCRIPTOR memory_descriptor(UINT32 type, unsigned long long start, unsigned long long pages);
