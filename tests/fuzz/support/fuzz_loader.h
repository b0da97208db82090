#pragma once

#include <cstddef>
#include <vector>

#include "fake_hardware.h"
#include "guarded_ram.h"
#include "modules/module.h"
#include "test_platform.h"

// One run of loader code per fuzz input, on guarded simulated RAM: fresh globals, fakes and
// lists, the RAM list holding all of RAM, and every way the loader stops that is an accepted
// outcome (a refusal through panic, the board's reset, the jump into the kernel) caught.
// Everything else, a sanitizer's report or the write oracle's, ends the process as a finding.
class Fuzz_loader
{
public:
  static constexpr unsigned long long ram_size = 32ull << 20;

  // The one instance: RAM sits at a fixed address.
  static Fuzz_loader& get();

  // Runs `steps` after resetting everything, to their end or to an accepted stop.
  template <typename Steps>
  void run(Steps&& steps)
  {
    begin();
    try
      {
        steps();
      }
    catch (const Rebooted&)
      {
      }
    catch (const Halted&)
      {
      }
    catch (const Kernel_entered&)
      {
      }
    finish();
  }

  // Places `bytes` at the top of RAM on a page boundary, where reads past their end fault.
  // Returns where they start.
  unsigned long long place_at_top(const unsigned char* bytes, std::size_t size);

  Guarded_ram ram{ram_size};
  Test_platform platform;

private:
  Fuzz_loader() = default;
  void begin();
  void finish();
};

// A fuzzed ELF file as a boot module at the top of RAM, scanned and then loaded as a program
// of `type` the way start-up does it, each step under the write oracle: the scan writes nothing,
// the load only the segments the scan entered. Returns the load offset the scan chose.
unsigned long long scan_and_load(Fuzz_loader& loader, const Module& m, Type type,
                                 unsigned long long min_align);
// The fuzzed file placed as that module, without attributes.
Module fuzzed_module(Fuzz_loader& loader, const unsigned char* data, std::size_t size,
                     const char* name);
