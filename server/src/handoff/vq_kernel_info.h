#pragma once

#include <stddef.h>

#include "util/le_value.h"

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

  // The bytes between the named fields are the kernel's; the loader leaves them as they are.
  Le_value<unsigned> magic;                       // 0x000
  unsigned char other_0[4];
  Le_value<unsigned> version;                     // 0x008
  unsigned char other_1[4];
  Le_value<unsigned char> version_strings_offset; // 0x010
  unsigned char other_2[8];
  Le_value<unsigned char> node;                   // 0x019
  unsigned char other_3[46];
  Le_value<unsigned long long> veltor_ip;         // 0x048
  unsigned char other_4[56];
  Le_value<unsigned long long> root_task_ip;      // 0x088
  unsigned char other_5[24];
  Le_value<unsigned> md_slots;                    // 0x0a8
  Le_value<unsigned> md_offset;                   // 0x0ac
  unsigned char other_6[272];
  Le_value<unsigned long long> mbi_address;       // 0x1c0
  unsigned char other_7[24];
  char platform_name[16];                         // 0x1e0
  unsigned char other_8[8];
  Le_value<unsigned long long> cpu_id_block[32];  // 0x1f8
};

static_assert(sizeof(vq_kernel_info_t) == Kip_field::size, "the KIP's fixed part is 760 bytes");
static_assert(offsetof(vq_kernel_info_t, magic) == Kip_field::magic, "magic");
static_assert(offsetof(vq_kernel_info_t, version) == Kip_field::version, "version");
static_assert(offsetof(vq_kernel_info_t, version_strings_offset) == Kip_field::version_strings_offset,
              "version_strings_offset");
static_assert(offsetof(vq_kernel_info_t, node) == Kip_field::node, "node");
static_assert(offsetof(vq_kernel_info_t, veltor_ip) == Kip_field::veltor_ip, "veltor_ip");
static_assert(offsetof(vq_kernel_info_t, root_task_ip) == Kip_field::root_task_ip, "root_task_ip");
static_assert(offsetof(vq_kernel_info_t, md_slots) == Kip_field::md_slots, "md_slots");
static_assert(offsetof(vq_kernel_info_t, md_offset) == Kip_field::md_offset, "md_offset");
static_assert(offsetof(vq_kernel_info_t, mbi_address) == Kip_field::mbi_address, "mbi_address");
static_assert(offsetof(vq_kernel_info_t, platform_name) == Kip_field::platform_name, "platform_name");
static_assert(offsetof(vq_kernel_info_t, cpu_id_block) == Kip_field::cpu_id_block, "cpu_id_block");
