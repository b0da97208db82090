#pragma once

// The memory the firmware still uses while the loader runs on it: its code, data, stack,
// translation tables and pools, the runtime services, the ACPI tables, device windows; and the
// memory its map does not describe at all. Until the firmware is left, the loader writes nothing
// there.
//
// The guard is the loader's own knowledge and never reaches the kernel: the regions list, which
// the kernel learns, is filled exactly as without it. It only keeps placements off these ranges
// and stops a binary that would have to be written onto them.
class Firmware_guard
{
public:
  // One range of the firmware's memory map, inclusive, with its UEFI memory type.
  struct Range
  {
    unsigned long long begin;
    unsigned long long end;
    unsigned type;
  };

  // As many as the regions list has room for: a map that holds more is refused, not cut.
  static constexpr unsigned capacity = 300;
  // The type of a range that the firmware's map does not describe at all; no UEFI type.
  static constexpr unsigned undescribed = ~0u;

  void clear() { count = indexed = 0; }
  // Stops the loader when the guard is full.
  void add(unsigned long long begin, unsigned long long end, unsigned type);
  // The lowest range that overlaps [begin, end], or null. A binary search: the placements ask
  // once for each range they pass, so a linear one made them quadratic in the map's size.
  const Range* find(unsigned long long begin, unsigned long long end) const;

  // One line per range, for a stop that explains why no memory was free.
  void dump() const;

  // The ranges in the order they were added.
  const Range* begin() const { return ranges; }
  const Range* end() const { return ranges + count; }

private:
  // Sorts the ranges' indices by begin and notes the highest end up to each, once after the
  // last `add`.
  void index() const;

  Range ranges[capacity];
  unsigned count = 0;
  // The first `indexed` ranges in order of begin, and for each place in that order the highest
  // end of the ranges up to it.
  mutable unsigned short order[capacity];
  mutable unsigned long long reach[capacity];
  mutable unsigned indexed = 0;
};

// The UEFI name of a memory type ("EfiBootServicesCode"), or what an undescribed range is, for
// messages.
const char* efi_memory_type_name(unsigned type);
