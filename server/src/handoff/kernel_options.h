#pragma once

#include <stddef.h>

#include "handoff/kernel_uart.h"
#include "util/le_value.h"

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

struct Kernel_options
{
  static constexpr unsigned magic_value = 0x56714B43;
  static constexpr unsigned version_value = 4;
  static constexpr unsigned zeb_cmd_size =
    Kernel_options_field::tbuf_entries - Kernel_options_field::zeb_cmd;

  void add_flags(unsigned bits) { flags = flags | bits; }
  // One of the u32 value fields, named by its offset, as the kernel option table names them.
  void set_value(unsigned offset, unsigned value);

  Le_value<unsigned> magic;                   // 0x00
  Le_value<unsigned> version;                 // 0x04
  Le_value<unsigned> flags;                   // 0x08
  Le_value<unsigned> kmemsize;                // 0x0c
  Kernel_uart_record uart;                    // 0x10
  Le_value<unsigned long long> cpu_boot_address; // 0x2c
  char zeb_cmd[zeb_cmd_size];                 // 0x34
  Le_value<unsigned> tbuf_entries;            // 0xb4
  Le_value<unsigned> out_buf;                 // 0xb8
  Le_value<unsigned> node;                    // 0xbc
};

// Flags that start-up and the board decide, OR-ed into every node's kernel options record.
extern unsigned kernel_options_flags;

static_assert(sizeof(Kernel_options) == Kernel_options_field::size, "the record is 192 bytes");
static_assert(offsetof(Kernel_options, magic) == Kernel_options_field::magic, "magic");
static_assert(offsetof(Kernel_options, version) == Kernel_options_field::version, "version");
static_assert(offsetof(Kernel_options, flags) == Kernel_options_field::flags, "flags");
static_assert(offsetof(Kernel_options, kmemsize) == Kernel_options_field::kmemsize, "kmemsize");
static_assert(offsetof(Kernel_options, uart) == Kernel_options_field::uart, "uart");
static_assert(offsetof(Kernel_options, cpu_boot_address) == Kernel_options_field::cpu_boot_address,
              "cpu_boot_address");
static_assert(offsetof(Kernel_options, zeb_cmd) == Kernel_options_field::zeb_cmd, "zeb_cmd");
static_assert(offsetof(Kernel_options, tbuf_entries) == Kernel_options_field::tbuf_entries,
              "tbuf_entries");
static_assert(offsetof(Kernel_options, out_buf) == Kernel_options_field::out_buf, "out_buf");
static_assert(offsetof(Kernel_options, node) == Kernel_options_field::node, "node");
