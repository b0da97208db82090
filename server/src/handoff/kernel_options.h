#pragma once

#include <string.h>

#include "handoff/kernel_uart.h"
#include "util/le_bytes.h"

// The kernel options record: the kernel image brings one per node, and the loader fills it from
// the kernel's command line and its own decisions. 192 bytes, little-endian, no padding, no
// alignment.
namespace Kernel_options_field {
enum : unsigned
{
  magic = 0,             // u32, 0x56714B43: the bytes "CKqV"
  version = 4,           // u32, must be 4
  flags = 8,             // u32, option bits; the loader only sets bits
  kmemsize = 12,         // u32, " -kmemsize"
  uart = 16,             // 28 bytes, copy of `kernel_uart`
  cpu_boot_address = 44, // u64, written by the platform
  zeb_cmd = 52,          // 128 bytes, " -zeb_cmd", NUL-terminated
  tbuf_entries = 180,    // u32, " -tbuf_entries"
  out_buf = 184,         // u32, " -out_buf"
  node = 188,            // u32, the node this record belongs to
  size = 192,
};
}

class Kernel_options
{
public:
  static constexpr unsigned magic_value = 0x56714B43;
  static constexpr unsigned version_value = 4;
  static constexpr unsigned uart_size = Kernel_uart_field::size;
  static constexpr unsigned zeb_cmd_size =
    Kernel_options_field::tbuf_entries - Kernel_options_field::zeb_cmd;

  unsigned magic() const { return load_le<unsigned>(at(Kernel_options_field::magic)); }
  unsigned version() const { return load_le<unsigned>(at(Kernel_options_field::version)); }
  unsigned node() const { return load_le<unsigned>(at(Kernel_options_field::node)); }
  void add_flags(unsigned bits)
  {
    unsigned char* f = at(Kernel_options_field::flags);
    store_le(f, load_le<unsigned>(f) | bits);
  }
  // One of the u32 value fields, named by its offset.
  void set_value(unsigned offset, unsigned value);
  void set_uart(const unsigned char (&uart)[uart_size])
  {
    memcpy(at(Kernel_options_field::uart), uart, uart_size);
  }
  void set_cpu_boot_address(unsigned long long address)
  {
    store_le(at(Kernel_options_field::cpu_boot_address), address);
  }
  char* zeb_cmd() { return reinterpret_cast<char*>(at(Kernel_options_field::zeb_cmd)); }

private:
  unsigned char* at(unsigned offset) { return bytes + offset; }
  const unsigned char* at(unsigned offset) const { return bytes + offset; }

  unsigned char bytes[Kernel_options_field::size];
};

// Flags that start-up and the board decide, OR-ed into every node's kernel options record.
extern unsigned kernel_options_flags;

static_assert(sizeof(Kernel_options) == Kernel_options_field::size, "the record is 192 bytes");
static_assert(Kernel_options_field::uart + Kernel_uart_field::size ==
                Kernel_options_field::cpu_boot_address,
              "the UART description fills the gap in front of the boot address");
