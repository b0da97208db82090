#include "guarded_ram.h"

#include <sanitizer/asan_interface.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "memory/region_list.h"

namespace {

// The host's page: the grain of the protection.
constexpr unsigned long long page_size = 4096;
// Room for the oracle's snapshots and open ranges, reserved up front so that the fault handler
// does not grow them.
constexpr unsigned max_snapshots = 1024;
constexpr unsigned max_ranges = 1 << 14;

// The pattern's period, a prime.
constexpr unsigned long long pattern_period = 251;

unsigned long long page_down(unsigned long long a) { return a & ~(page_size - 1); }
unsigned long long page_up(unsigned long long a) { return page_down(a + page_size - 1); }

// A page written during a step that also holds bytes the step may not write: its contents
// before the step could write it.
struct Opened_page
{
  unsigned long long address;
  unsigned snapshot; // index into the snapshot store
};

struct Level
{
  std::vector<Guarded_ram::Range> allowed;
  bool entered = false;
  std::vector<Region> regions_before;
  std::vector<Opened_page> opened;
  // The snapshots in use when the step began: its own follow.
  unsigned snapshot_base = 0;
};

// The oracle's state, for the fault handler.
struct Oracle
{
  unsigned long long ram_begin = 0;
  unsigned long long ram_end = 0;
  // The steps running, innermost last: the first `depth` levels. A level that ends keeps its
  // vectors' room for the next step at its depth, so that a step allocates nothing.
  std::vector<Level> levels;
  std::size_t depth = 0;
  std::vector<unsigned char> snapshots;
  unsigned snapshots_used = 0;
  // Pages writable now, and a bit per page opened or placed into since the last reset (which
  // goes back to the pattern then).
  std::vector<Guarded_ram::Range> writable;
  // A step's named ranges as pages, while they are merged.
  std::vector<Guarded_ram::Range> opening;
  std::vector<std::uint64_t> dirty;
  // Every dirty page lies in [dirty_from, dirty_to): a run that wrote little pays for no walk
  // over all of RAM's bits at its reset.
  unsigned long long dirty_from = ~0ull;
  unsigned long long dirty_to = 0;
  // RAM's memory once more, always writable: the oracle's own writes need no protection change.
  unsigned char* view = nullptr;
  // What RAM holds after a reset.
  std::vector<unsigned char> pristine;
  struct sigaction previous{};
};

Oracle oracle;

Level& innermost() { return oracle.levels[oracle.depth - 1]; }

// Appends the entries of the regions list that `before` does not have, as ranges.
void add_entered(const std::vector<Region>& before, std::vector<Guarded_ram::Range>& to);

bool same(const Region& a, const Region& b)
{
  return a.begin() == b.begin() && a.end() == b.end() && a.name() == b.name() && a.type() == b.type();
}

// Whether r is an entry that the regions list did not have when `before` was taken.
bool is_new(const std::vector<Region>& before, const Region& r)
{
  for (const Region& b : before)
    if (same(b, r))
      return false;
  return true;
}

// Whether the level allows writing all of [begin, end).
bool allows(const Level& level, unsigned long long begin, unsigned long long end)
{
  for (const Guarded_ram::Range& r : level.allowed)
    if (r.begin <= begin && end <= r.end)
      return true;
  if (level.entered)
    for (const Region& r : *mem_manager->regions)
      if (r.begin() <= begin && end - 1 <= r.end() && is_new(level.regions_before, r))
        return true;
  return false;
}

// The end of the allowed place that holds `address`, or 0 if none does.
unsigned long long allowed_until(const Level& level, unsigned long long address)
{
  unsigned long long until = 0;
  for (const Guarded_ram::Range& r : level.allowed)
    if (r.begin <= address && address < r.end && r.end > until)
      until = r.end;
  if (level.entered)
    for (const Region& r : *mem_manager->regions)
      if (r.begin() <= address && address <= r.end() && r.end() + 1 > until && is_new(level.regions_before, r))
        until = r.end() + 1;
  return until;
}

[[noreturn]] void report(const char* what, unsigned long long address)
{
  std::fprintf(stderr, "==%d== WRITE ORACLE: %s at 0x%llx\n", getpid(), what, address);
  if (oracle.depth)
    for (const Guarded_ram::Range& r : innermost().allowed)
      std::fprintf(stderr, "  allowed [%llx, %llx)\n", r.begin, r.end);
  for (const Region& r : *mem_manager->regions)
    std::fprintf(stderr, "  region [%llx, %llx] %s\n", r.begin(), r.end(),
                 r.name() ? r.name() : "");
  std::abort();
}

// The oracle looks at whole pages, poisoned bytes included, which only the target may not read.
// Word by word: these loops run for every partly allowed page of every step.
__attribute__((no_sanitize("address"))) std::uint64_t word_at(const unsigned char* p)
{
  std::uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

__attribute__((no_sanitize("address"))) void copy_page(unsigned char* to,
                                                      const unsigned char* from)
{
  for (unsigned long long i = 0; i < page_size; i += sizeof(std::uint64_t))
    {
      std::uint64_t w = word_at(from + i);
      __builtin_memcpy(to + i, &w, sizeof w);
    }
}

// The first byte of the page at `page` from `from` on that differs from `before`, or page_size.
__attribute__((no_sanitize("address"))) unsigned long long first_change(const unsigned char* before, unsigned long long page, unsigned long long from)
{
  const unsigned char* now = reinterpret_cast<const unsigned char*>(page);
  unsigned long long i = from;
  while (i < page_size && i % sizeof(std::uint64_t) && before[i] == now[i])
    ++i;
  if (i % sizeof(std::uint64_t) == 0)
    while (i < page_size && word_at(before + i) == word_at(now + i))
      i += sizeof(std::uint64_t);
  while (i < page_size && before[i] == now[i])
    ++i;
  return i;
}

void mark_dirty(unsigned long long begin, unsigned long long end)
{
  unsigned long long from = (begin - oracle.ram_begin) / page_size;
  unsigned long long to = (end - oracle.ram_begin) / page_size;
  for (unsigned long long page = from; page < to; ++page)
    oracle.dirty[page / 64] |= std::uint64_t{1} << (page % 64);
  if (from < to)
    {
      oracle.dirty_from = std::min(oracle.dirty_from, from);
      oracle.dirty_to = std::max(oracle.dirty_to, to);
    }
}

// Each run of dirty pages back to the pattern, through the writable view, and no page dirty.
void restore_dirty()
{
  if (oracle.dirty_from >= oracle.dirty_to)
    return;
  unsigned long long pages = oracle.dirty_to;
  auto is_dirty = [](unsigned long long page) { return oracle.dirty[page / 64] >> (page % 64) & 1; };
  for (unsigned long long page = oracle.dirty_from & ~63ull; page < pages;)
    {
      if (!oracle.dirty[page / 64])
        {
          page += 64;
          continue;
        }
      if (!is_dirty(page))
        {
          ++page;
          continue;
        }
      unsigned long long run = page;
      while (run < pages && is_dirty(run))
        ++run;
      std::memcpy(oracle.view + page * page_size, oracle.pristine.data() + page * page_size,
                  (run - page) * page_size);
      page = run;
    }
  std::fill(oracle.dirty.begin() + static_cast<long>(oracle.dirty_from / 64),
            oracle.dirty.begin() + static_cast<long>((oracle.dirty_to + 63) / 64), 0);
  oracle.dirty_from = ~0ull;
  oracle.dirty_to = 0;
}

// A page the level opened already: its first contents are kept.
bool opened_before(const Level& level, unsigned long long page)
{
  for (const Opened_page& p : level.opened)
    if (p.address == page)
      return true;
  return false;
}

// Keeps the contents of the first and the last page of [begin, end) where the innermost step
// may write them only in part.
void keep_partial_pages(Level& level, unsigned long long begin, unsigned long long end)
{
  for (unsigned long long page : {begin, end - page_size})
    if (!allows(level, page, page + page_size) && !opened_before(level, page))
      {
        if (oracle.snapshots_used == max_snapshots)
          report("too many partly allowed pages, last", page);
        unsigned index = oracle.snapshots_used++;
        copy_page(oracle.snapshots.data() + index * page_size, reinterpret_cast<const unsigned char*>(page));
        level.opened.push_back({page, index});
      }
}

// Makes the pages of [begin, end) writable. Each call costs the kernel a split of the mapping
// and closing it a merge, so a range that continues the last one opened extends it.
void open_range(unsigned long long begin, unsigned long long end)
{
  if (mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE))
    std::abort();
  if (!oracle.writable.empty() && oracle.writable.back().end == begin)
    oracle.writable.back().end = end;
  else
    {
      if (oracle.writable.size() == oracle.writable.capacity())
        report("too many opened ranges, last", begin);
      oracle.writable.push_back({begin, end});
    }
  mark_dirty(begin, end);
}

void close_range(const Guarded_ram::Range& r)
{
  if (mprotect(reinterpret_cast<void*>(r.begin), r.end - r.begin, PROT_READ))
    std::abort();
}

void close_pages()
{
  for (const Guarded_ram::Range& r : oracle.writable)
    close_range(r);
  oracle.writable.clear();
}

// Closes the open ranges for which `keep` says no, and keeps the others open.
template <typename Keep>
void close_pages_but(Keep&& keep)
{
  std::size_t kept = 0;
  for (const Guarded_ram::Range& r : oracle.writable)
    if (keep(r))
      oracle.writable[kept++] = r;
    else
      close_range(r);
  oracle.writable.resize(kept);
}

bool inside_any(const std::vector<Guarded_ram::Range>& ranges, const Guarded_ram::Range& r)
{
  for (const Guarded_ram::Range& o : ranges)
    if (o.begin <= r.begin && r.end <= o.end)
      return true;
  return false;
}

void on_fault(int signal, siginfo_t* info, void* context)
{
  unsigned long long address = reinterpret_cast<unsigned long long>(info->si_addr);
  if (address < oracle.ram_begin || address >= oracle.ram_end)
    {
      // Not the oracle's: the sanitizer's or the fuzzer's handler reports it.
      if (oracle.previous.sa_flags & SA_SIGINFO)
        oracle.previous.sa_sigaction(signal, info, context);
      else if (oracle.previous.sa_handler != SIG_DFL && oracle.previous.sa_handler != SIG_IGN)
        oracle.previous.sa_handler(signal);
      else
        std::abort();
      return;
    }
  // RAM is never unreadable, so a fault inside it is a write.
  if (!oracle.depth)
    report("write outside any step", address);
  Level& level = innermost();
  if (!allows(level, address, address + 1))
    report("write outside the places allowed", address);
  unsigned long long page = page_down(address);
  keep_partial_pages(level, page, page + page_size);
  open_range(page, page + page_size);
}

} // namespace

unsigned char Guarded_ram::pattern(unsigned long long address)
{
  // 1 to 251, repeating at no power of two.
  return static_cast<unsigned char>(address % pattern_period + 1);
}

Guarded_ram::Guarded_ram(unsigned long long size) : machine(size)
{
  // RAM and the oracle's view share a file: the pages stay in place from one input to the
  // next, so a write costs no fault once its page is open, and a reset copies back only what
  // was written.
  int file = memfd_create("guarded-ram", 0);
  if (file < 0 || ftruncate(file, static_cast<off_t>(size)))
    std::abort();
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (view == MAP_FAILED
      || mmap(reinterpret_cast<void*>(base()), size, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0)
           != reinterpret_cast<void*>(base()))
    std::abort();
  close(file);
  oracle.view = static_cast<unsigned char*>(view);
  // One period of the pattern, then copies of what is filled, each a whole number of periods.
  oracle.pristine.resize(size);
  unsigned long long filled = std::min<unsigned long long>(size, pattern_period);
  for (unsigned long long i = 0; i < filled; ++i)
    oracle.pristine[i] = pattern(base() + i);
  for (; filled < size; filled *= 2)
    std::memcpy(oracle.pristine.data() + filled, oracle.pristine.data(), std::min(filled, size - filled));
  std::memcpy(oracle.view, oracle.pristine.data(), size);

  // The page behind RAM stays inaccessible, so that a walk off the end faults.
  void* guard = mmap(reinterpret_cast<void*>(end()), page_size, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (guard != reinterpret_cast<void*>(end()))
    std::abort();

  oracle.ram_begin = base();
  oracle.ram_end = end();
  oracle.levels.reserve(8);
  oracle.snapshots.resize(max_snapshots * page_size);
  oracle.writable.reserve(max_ranges);
  oracle.dirty.assign((size / page_size + 63) / 64, 0);
  struct sigaction action{};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &oracle.previous);
  reset();
}

Guarded_ram::~Guarded_ram()
{
  sigaction(SIGSEGV, &oracle.previous, nullptr);
  reset();
  munmap(reinterpret_cast<void*>(end()), page_size);
  munmap(oracle.view, machine.ram_size());
}

Region Guarded_ram::region() const
{
  return Region::start_size(base(), machine.ram_size(), ram_region_name, Ram);
}

void Guarded_ram::reset()
{
  for (const Range& r : poisoned)
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(r.begin), r.end - r.begin);
  poisoned.clear();
  close_pages();
  restore_dirty();
}

void Guarded_ram::map_page_by_page()
{
  // Neighbouring mappings merge unless their flags differ: every other page is marked as one not
  // to be dumped, which nothing here relies on.
  for (unsigned long long page = base(); page < end(); page += 2 * page_size)
    if (madvise(reinterpret_cast<void*>(page), page_size, MADV_DONTDUMP))
      std::abort();
}

void Guarded_ram::place(unsigned long long at, const void* bytes, unsigned long long size)
{
  if (!size)
    return;
  std::memcpy(oracle.view + (machine.at(at) - machine.at(base())), bytes, size);
  mark_dirty(page_down(at), page_up(at + size));
}

void Guarded_ram::poison(unsigned long long begin, unsigned long long end)
{
  if (begin >= end)
    return;
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(begin), end - begin);
  poisoned.push_back({begin, end});
}

void Guarded_ram::begin_step(const Range* writable, std::size_t count, bool entered)
{
  if (oracle.depth == oracle.levels.size())
    oracle.levels.emplace_back();
  Level& current = oracle.levels[oracle.depth++];
  current.allowed.assign(writable, writable + count);
  current.entered = entered;
  current.opened.clear();
  current.snapshot_base = oracle.snapshots_used;
  if (entered)
    current.regions_before.assign(mem_manager->regions->begin(), mem_manager->regions->end());
  // The pages of the named ranges inside RAM open now: no fault for each page the step writes.
  // Ranges that share or touch pages open in one call.
  std::vector<Range>& pages = oracle.opening;
  pages.clear();
  for (const Range& r : current.allowed)
    {
      unsigned long long begin = page_down(r.begin < base() ? base() : r.begin);
      unsigned long long end = page_up(r.end > this->end() ? this->end() : r.end);
      if (begin < end)
        {
          keep_partial_pages(current, begin, end);
          pages.push_back({begin, end});
        }
    }
  std::sort(pages.begin(), pages.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::size_t merged = 0;
  for (std::size_t i = 0; i < pages.size();)
    {
      Range m = pages[i];
      for (++i; i < pages.size() && pages[i].begin <= m.end; ++i)
        m.end = std::max(m.end, pages[i].end);
      pages[merged++] = m;
    }
  pages.resize(merged);
  // Pages an outer step (or the step before this one) left open are closed again, unless they
  // lie in this step's ranges, whose partly allowed pages it has just copied: the inner step
  // decides about them. Of its ranges, those not open yet open now.
  close_pages_but([&](const Range& r) { return inside_any(pages, r); });
  for (const Range& r : pages)
    if (!inside_any(oracle.writable, r))
      open_range(r.begin, r.end);
}

void Guarded_ram::end_step()
{
  Level& level = innermost();
  for (const Opened_page& p : level.opened)
    {
      const unsigned char* before = oracle.snapshots.data() + p.snapshot * page_size;
      // From each changed byte on, the place that allows it is passed over whole.
      for (unsigned long long i = first_change(before, p.address, 0); i < page_size;)
        {
          unsigned long long until = allowed_until(level, p.address + i);
          if (!until)
            report("a byte changed outside the places allowed", p.address + i);
          i = until - p.address >= page_size ? page_size : first_change(before, p.address, until - p.address);
        }
    }

  // The level stays as it is, for what the step around takes over, until a step at its depth
  // begins.
  --oracle.depth;
  oracle.snapshots_used = level.snapshot_base;
  if (!oracle.depth)
    {
      close_pages();
      return;
    }
  // What this step was allowed to write, the step around it may find written.
  Level& outer = innermost();
  outer.allowed.insert(outer.allowed.end(), level.allowed.begin(), level.allowed.end());
  if (level.entered)
    add_entered(level.regions_before, outer.allowed);
  // The pages stay open for the step around, which now may write them whole or compares them at
  // its end: the copy of a page it may write only in part, if it has none, is this step's, taken
  // before anything wrote it under the outer step's rules. Back-to-back steps (a module's move
  // after the other) then open and close only the pages in which they differ.
  for (const Opened_page& p : level.opened)
    if (!allows(outer, p.address, p.address + page_size) && !opened_before(outer, p.address))
      {
        unsigned index = oracle.snapshots_used++;
        if (index != p.snapshot)
          std::memmove(oracle.snapshots.data() + index * page_size, oracle.snapshots.data() + p.snapshot * page_size,
                       page_size);
        outer.opened.push_back({p.address, index});
      }
  // A page it neither allows whole nor holds a copy of closes (a region the step entered and
  // dropped again).
  close_pages_but([&](const Range& r) {
    if (allows(outer, r.begin, r.end))
      return true;
    for (unsigned long long at = r.begin; at < r.end; at += page_size)
      if (!allows(outer, at, at + page_size) && !opened_before(outer, at))
        return false;
    return true;
  });
}

namespace {

void add_entered(const std::vector<Region>& before, std::vector<Guarded_ram::Range>& to)
{
  for (const Region& r : *mem_manager->regions)
    if (is_new(before, r))
      to.push_back({r.begin(), r.end() + 1});
}

} // namespace

std::vector<Guarded_ram::Range> Guarded_ram::entered_since(const std::vector<Region>& before)
{
  std::vector<Range> ranges;
  add_entered(before, ranges);
  return ranges;
}
