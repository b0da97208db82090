#pragma once

// What a region of physical memory is used for; the console shows each as a six-character name.
// `Gap` marks scratch values (search blocks, probes) and never enters a list.
enum Type : unsigned char
{
  Gap = 0,
  Kern = 1,
  Veltor = 2,
  Boot = 3,
  Root = 4,
  Arch = 5,
  Ram = 6,
  Info = 7,
};

// The subtype of `Root` regions that the kernel hands to the root task: its segments, the packed
// modules and the MBI.
constexpr unsigned char root_task_subtype = 7;

// One inclusive range [begin, end] of physical memory. A small value, copied freely; the name is
// not owned and is compared by pointer, never by text, so regions meant to merge or to be
// recognised must share one name constant.
class Region
{
public:
  constexpr Region() = default;
  Region(unsigned long long begin, unsigned long long end, const char* name = nullptr,
         Type type = Gap, short subtype = 0, bool kip_flag = false);

  // [start, start + size - 1]; a size of 0, or a range wrapping past the top, fails an assertion.
  static Region start_size(unsigned long long start, unsigned long size, const char* name = nullptr,
                           Type type = Gap, short subtype = 0, bool kip_flag = false);

  unsigned long long begin() const { return _begin; }
  unsigned long long end() const { return _end; }
  const char* name() const { return _name; }
  Type type() const { return _type; }
  unsigned char subtype() const { return _subtype; }
  bool kip_flag() const { return _kip_flag; }
  unsigned long long size() const { return _end - _begin + 1; }

  // Both setters keep begin <= end.
  void begin(unsigned long long begin);
  void end(unsigned long long end);
  void name(const char* name) { _name = name; }
  void subtype(unsigned char subtype) { _subtype = subtype; }

  bool overlaps(const Region& r) const { return _begin <= r._end && r._begin <= _end; }
  bool contains(const Region& r) const { return _begin <= r._begin && r._end <= _end; }

  // The bracketed range and size, without a line end.
  void print() const;
  // One full line: range, type and name.
  void dump() const;

private:
  unsigned long long _begin = 0;
  unsigned long long _end = 0;
  const char* _name = nullptr;
  Type _type = Gap;
  unsigned char _subtype = 0;
  bool _kip_flag = false;
};

// Prints the tail (at most 56 characters) of the name's first word, or `fallback` for no name.
void print_name(const char* name, const char* fallback);
