#pragma once

// The loader's command-line settings for the boot modules and the free memory around them.

class Loader_cmdline;

// Where the modules are packed without "-modaddr".
constexpr unsigned long long default_mod_addr = 0x01100000;

// "-modaddr": the number one character behind the option (as strtoul reads base 0), or the
// default; either way rounded up to a multiple of 4096. The value all ones is fatal, and so is a
// value in the last page whose rounding would pass the last address. An option that ends the
// command line has no value and counts as absent.
unsigned long long mod_addr_option(const Loader_cmdline& cmdline);

// "-presetmem=": fill all free RAM with the low byte of the number before the kernel starts.
struct Memory_preset
{
  bool on;
  unsigned char value;
};
Memory_preset presetmem_option(const Loader_cmdline& cmdline);
