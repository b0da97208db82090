#pragma once

#include "util/le_bytes.h"

// The kernel information page (KIP): the kernel image brings one per node, one per page (its
// strings and descriptors lie within that page), and the loader fills in what only it knows.
// Little-endian, fixed offsets from the KIP's first byte; every field not named here keeps
// what the kernel image holds.
namespace Kip_field {
enum : unsigned
{
  magic = 0,                   // u32, 0x4BE67156: the bytes "Vq", 0xE6, "K"
  version = 8,                 // u32, bits 24..31 0x87 and bits 0..15 0x4444 for Korvel
  version_strings_offset = 16, // u8, version and feature strings at 16 times this value
  node = 25,                   // u8, the node this KIP belongs to
  veltor_ip = 72,              // u64, written: entry of the node's root pager, or 0
  root_task_ip = 136,          // u64, written: entry of the node's root task, or 0
  md_slots = 168,              // u32, room of the memory descriptor array, in descriptors
  md_offset = 172,             // u32, the memory descriptor array, from the KIP's first byte
  mbi_address = 448,           // u64, written: the module information block
  platform_name = 480,         // 16 bytes, written: the platform's name, NUL-terminated
  cpu_id_block = 504,          // 256 bytes of u64, written by the platform: processor id registers
  size = 760,                  // the fixed part; the descriptors lie behind it
};
}

struct vq_kernel_info_t
{
  static constexpr unsigned magic_value = 0x4BE67156;

  unsigned magic() const { return load_le<unsigned>(at(Kip_field::magic)); }
  unsigned version() const { return load_le<unsigned>(at(Kip_field::version)); }
  unsigned version_strings_offset() const { return *at(Kip_field::version_strings_offset); }
  void set_version_strings_offset(unsigned char units)
  {
    *at(Kip_field::version_strings_offset) = units;
  }
  unsigned node() const { return *at(Kip_field::node); }
  void set_veltor_ip(unsigned long long ip) { store_le(at(Kip_field::veltor_ip), ip); }
  void set_root_task_ip(unsigned long long ip) { store_le(at(Kip_field::root_task_ip), ip); }
  unsigned md_slots() const { return load_le<unsigned>(at(Kip_field::md_slots)); }
  unsigned md_offset() const { return load_le<unsigned>(at(Kip_field::md_offset)); }
  void set_mbi_address(unsigned long long mbi) { store_le(at(Kip_field::mbi_address), mbi); }
  // At most 15 characters of `name`, the rest of the field NULs.
  void set_platform_name(const char* name);
  // `kip_offset` is the register's offset from the KIP's first byte, inside the id block.
  void set_cpu_id_register(unsigned kip_offset, unsigned long long value);

  // Bytes at an offset from the KIP's first byte, also behind the fixed part.
  unsigned char* at(unsigned offset) { return reinterpret_cast<unsigned char*>(this) + offset; }
  const unsigned char* at(unsigned offset) const
  {
    return reinterpret_cast<const unsigned char*>(this) + offset;
  }

private:
  // Gives the record its size; the fields are reached through `at`.
  [[maybe_unused]] unsigned char bytes[Kip_field::size];
};

static_assert(sizeof(vq_kernel_info_t) == Kip_field::size, "the KIP's fixed part is 760 bytes");
