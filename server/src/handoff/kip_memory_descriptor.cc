/*
 * Rounds byte ranges to 1 KiB blocks, inward for free RAM and outward for taken memory, so a
 * partly free block is not described as RAM.
 */
#include "handoff/kip_memory_descriptor.h"

bool Kip_memory_descriptor::ram(unsigned long long begin, unsigned long long end,
                                Kip_memory_descriptor* md)
{
  // Rounding up the first address or down the end may leave the 64-bit range; then no whole
  // block lies inside.
  if ((begin & block_mask) && (begin | block_mask) == ~0ull)
    return false;
  unsigned long long first = (begin & block_mask) ? (begin | block_mask) + 1 : begin;
  // An end below 0x3ff would round down to 0, and the minus 1 below would wrap to the top address.
  if ((end & block_mask) != block_mask && end <= block_mask)
    return false;
  // 0x1bff already ends a block and stays; 0x1bfe becomes 0x17ff.
  unsigned long long last = (end & block_mask) == block_mask ? end : (end & ~block_mask) - 1;
  if (last < first)
    return false;

  md->word0 = first | Ram;
  md->word1 = last;
  return true;
}

Kip_memory_descriptor Kip_memory_descriptor::taken(Type type, unsigned subtype, bool kip_flag,
                                                   unsigned long long begin,
                                                   unsigned long long end)
{
  unsigned long long flag = kip_flag ? 1ull << 8 : 0;
  return {(begin & ~block_mask) | flag | (subtype & 0xfull) << 4 | type, end | block_mask};
}
