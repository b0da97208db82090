#pragma once

#include <deque>
#include <map>
#include <ostream>
#include <vector>

#include "drivers/register_block.h"

// One register access; a run of identical accesses is kept as one entry with its count.
struct Register_access
{
  bool write;
  unsigned width; // in bits
  unsigned long long offset;
  unsigned value;
  unsigned long count = 1;

  bool operator==(const Register_access& o) const
  {
    return write == o.write && width == o.width && offset == o.offset && value == o.value
           && count == o.count;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Register_access& a)
{
  return os << (a.write ? "write" : "read") << a.width << "(0x" << std::hex << a.offset << ") = 0x"
            << a.value << std::dec << " x" << a.count;
}

// A 32-bit read that gave `value`, `count` times in a row, and a 32-bit write, as the record
// keeps them.
inline Register_access rd(unsigned long long offset, unsigned value, unsigned long count = 1)
{
  return {false, 32, offset, value, count};
}
inline Register_access wr(unsigned long long offset, unsigned value) { return {true, 32, offset, value}; }

// A register block that records every access in order. Reads of a register hand out its
// scripted values first, then its steady value (0 unless set).
class Recording_register_block : public Register_block
{
public:
  unsigned char read8(unsigned long long offset) override { return static_cast<unsigned char>(read(8, offset)); }
  unsigned short read16(unsigned long long offset) override { return static_cast<unsigned short>(read(16, offset)); }
  unsigned read32(unsigned long long offset) override { return read(32, offset); }
  void write8(unsigned long long offset, unsigned value) override { record({true, 8, offset, value & 0xff}); }
  void write16(unsigned long long offset, unsigned value) override { record({true, 16, offset, value & 0xffff}); }
  void write32(unsigned long long offset, unsigned value) override { record({true, 32, offset, value}); }
  unsigned long long addr(unsigned long long offset) override { return 0xff000000 + offset; }

  std::vector<Register_access> accesses;
  std::map<unsigned long long, std::deque<unsigned>> scripted;
  std::map<unsigned long long, unsigned> steady;

private:
  unsigned read(unsigned width, unsigned long long offset)
  {
    unsigned value = steady[offset];
    std::deque<unsigned>& queue = scripted[offset];
    if (!queue.empty())
      {
        value = queue.front();
        queue.pop_front();
      }
    record({false, width, offset, value});
    return value;
  }

  void record(const Register_access& a)
  {
    if (!accesses.empty())
      {
        Register_access& last = accesses.back();
        if (last.write == a.write && last.width == a.width && last.offset == a.offset && last.value == a.value)
          {
            ++last.count;
            return;
          }
      }
    accesses.push_back(a);
  }
};
