#pragma once

#include "util/le_bytes.h"

// One entry of the KIP's memory descriptor array: two u64 words describing a range of physical
// memory in whole 1 KiB blocks. Word 0: bits 0..3 the type, 4..7 the sub-type, 8 the region's
// `kip_flag`, 10..63 the first address; word 1: the last address, low 10 bits all ones.
struct Kip_memory_descriptor
{
  enum Type : unsigned
  {
    Ram = 1,
    Kernel = 2,
    Veltor = 3,
    Info = 0xd,
    Root = 0xe,
    Arch = 0xf,
  };
  static constexpr unsigned size = 16;
  static constexpr unsigned long long block_mask = 0x3ff;

  // Free RAM is described conservatively: only the whole blocks inside [begin, end]. Returns
  // false when there is none.
  static bool ram(unsigned long long begin, unsigned long long end, Kip_memory_descriptor* md);
  // Taken memory is widened to the blocks that cover every byte of [begin, end].
  static Kip_memory_descriptor taken(Type type, unsigned subtype, bool kip_flag,
                                     unsigned long long begin, unsigned long long end);

  void store(unsigned char* at) const
  {
    store_le(at, word0);
    store_le(at + 8, word1);
  }

  unsigned long long word0;
  unsigned long long word1;
};
