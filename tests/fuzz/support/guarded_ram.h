#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "memory/region.h"
#include "sim_machine.h"

// Simulated RAM with a write oracle for the fuzz targets. Between steps every page is read-only;
// a step names the ranges the loader may write while it runs, and may also allow the regions it
// enters into the regions list during the step (memory it has just claimed). The named ranges'
// pages are opened when the step begins, a region's on its first write fault; on a page shared
// with other bytes, those bytes are compared when the step ends. Any other write into RAM stops
// the process with the address and the regions list: a finding, like a crash. Reads stay free
// inside RAM; RAM is followed by an inaccessible page, and `poison` hides a range from reads as
// well.
//
// RAM holds a pattern without zero bytes, so that a zero written where nothing may be written
// shows as a change. Only the pages opened since the last `reset` go back to it, which keeps a
// run's cost that of the memory it touched, not that of all RAM.
class Guarded_ram
{
public:
  // [begin, end)
  struct Range
  {
    unsigned long long begin;
    unsigned long long end;
  };

  explicit Guarded_ram(unsigned long long size);
  ~Guarded_ram();
  Guarded_ram(const Guarded_ram&) = delete;
  Guarded_ram& operator=(const Guarded_ram&) = delete;

  unsigned long long base() const { return Sim_machine::ram_base; }
  unsigned long long end() const { return base() + machine.ram_size(); }
  // RAM as the RAM list describes it.
  Region region() const;

  // All RAM the pattern, readable and read-only again.
  void reset();
  // Gives each page of RAM a mapping of its own. Opening or closing a page then changes no
  // mapping's extent, which costs the kernel a third of what a split and a merge of one mapping
  // does; a range over many pages, though, costs a change for each of them. For a target whose
  // steps open single pages and no long ranges.
  void map_page_by_page();
  // The pattern's byte at `address`, what RAM holds there after `reset`.
  static unsigned char pattern(unsigned long long address);
  // The target's own writes: input the loader reads.
  void place(unsigned long long at, const void* bytes, unsigned long long size);
  // Makes [begin, end) inaccessible to reads and writes until `reset`.
  void poison(unsigned long long begin, unsigned long long end);

  // The entries of the regions list that `before` does not have, as ranges: the memory the
  // loader claimed since `before` was taken.
  static std::vector<Range> entered_since(const std::vector<Region>& before);

  // Runs `step` with writes allowed in `writable` and, with `entered`, in the regions it enters.
  // Steps nest: the innermost one decides, and what it allowed counts for the ones around it.
  template <typename Step>
  void step(std::initializer_list<Range> writable, bool entered, Step&& run)
  {
    run_step(writable.begin(), writable.size(), entered, run);
  }
  template <typename Step>
  void step(const std::vector<Range>& writable, bool entered, Step&& run)
  {
    run_step(writable.data(), writable.size(), entered, run);
  }

private:
  template <typename Step>
  void run_step(const Range* writable, std::size_t count, bool entered, Step& run)
  {
    begin_step(writable, count, entered);
    Step_end end{*this};
    run();
  }

  struct Step_end
  {
    Guarded_ram& ram;
    ~Step_end() { ram.end_step(); }
  };

  void begin_step(const Range* writable, std::size_t count, bool entered);
  void end_step();

  Sim_machine machine;
  std::vector<Range> poisoned;
};
