#include "guarded_ram.h"

#include <sanitizer/asan_interface.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "memory/region_list.h"

namespace {

// The host's page: the grain of the protection.
constexpr unsigned long long page_size = 4096;

// A page written during a step that also holds bytes the step may not write: its contents
// before the first write.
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
};

// The oracle's state, for the fault handler. Preallocated, so that the handler allocates
// nothing.
struct Oracle
{
  unsigned long long ram_begin = 0;
  unsigned long long ram_end = 0;
  std::vector<Level> levels;
  std::vector<unsigned char> snapshots;
  unsigned snapshots_used = 0;
  struct sigaction previous{};
};

Oracle oracle;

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

// The oracle looks at whole pages, poisoned bytes included, which only the target may not read.
__attribute__((no_sanitize("address"))) void copy_page(unsigned char* to, const unsigned char* from)
{
  for (unsigned long long i = 0; i < page_size; ++i)
    to[i] = from[i];
}

__attribute__((no_sanitize("address"))) unsigned char byte_at(unsigned long long address)
{
  return *reinterpret_cast<const unsigned char*>(address);
}

// A page the level opened, closed again by a step inside it: its first contents are kept.
bool opened_before(const Level& level, unsigned long long page)
{
  for (const Opened_page& p : level.opened)
    if (p.address == page)
      return true;
  return false;
}

void protect_all(int protection)
{
  if (mprotect(reinterpret_cast<void*>(oracle.ram_begin), oracle.ram_end - oracle.ram_begin,
               protection))
    std::abort();
}

[[noreturn]] void report(const char* what, unsigned long long address)
{
  std::fprintf(stderr, "==%d== WRITE ORACLE: %s at 0x%llx\n", getpid(), what, address);
  if (!oracle.levels.empty())
    for (const Guarded_ram::Range& r : oracle.levels.back().allowed)
      std::fprintf(stderr, "  allowed [%llx, %llx)\n", r.begin, r.end);
  for (const Region& r : *mem_manager->regions)
    std::fprintf(stderr, "  region [%llx, %llx] %s\n", r.begin(), r.end(),
                 r.name() ? r.name() : "");
  std::abort();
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
  if (oracle.levels.empty())
    report("write outside any step", address);
  Level& level = oracle.levels.back();
  if (!allows(level, address, address + 1))
    report("write outside the places allowed", address);

  unsigned long long page = address & ~(page_size - 1);
  if (!allows(level, page, page + page_size) && !opened_before(level, page))
    {
      if (oracle.snapshots_used * page_size == oracle.snapshots.size())
        report("too many partly allowed pages, last", address);
      unsigned index = oracle.snapshots_used++;
      copy_page(oracle.snapshots.data() + index * page_size, reinterpret_cast<const unsigned char*>(page));
      level.opened.push_back({page, index});
    }
  if (mprotect(reinterpret_cast<void*>(page), page_size, PROT_READ | PROT_WRITE))
    std::abort();
}

} // namespace

Guarded_ram::Guarded_ram(unsigned long long size) : machine(size)
{
  // The page behind RAM stays inaccessible, so that a walk off the end faults.
  void* guard = mmap(reinterpret_cast<void*>(end()), page_size, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (guard != reinterpret_cast<void*>(end()))
    std::abort();

  oracle.ram_begin = base();
  oracle.ram_end = end();
  oracle.levels.reserve(8);
  oracle.snapshots.resize(1024 * page_size);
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
  protect_all(PROT_READ | PROT_WRITE);
  munmap(reinterpret_cast<void*>(end()), page_size);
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
  madvise(reinterpret_cast<void*>(base()), machine.ram_size(), MADV_DONTNEED);
  protect_all(PROT_READ);
}

void Guarded_ram::place(unsigned long long at, const void* bytes, unsigned long long size)
{
  if (!size)
    return;
  protect_all(PROT_READ | PROT_WRITE);
  std::memcpy(machine.at(at), bytes, size);
  protect_all(PROT_READ);
}

void Guarded_ram::poison(unsigned long long begin, unsigned long long end)
{
  if (begin >= end)
    return;
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(begin), end - begin);
  poisoned.push_back({begin, end});
}

void Guarded_ram::begin_step(const std::vector<Range>& writable, bool entered)
{
  // Pages an outer step opened are closed again: the inner step decides about them.
  protect_all(PROT_READ);
  Level level;
  level.allowed = writable;
  level.entered = entered;
  if (entered)
    level.regions_before.assign(mem_manager->regions->begin(), mem_manager->regions->end());
  oracle.levels.push_back(std::move(level));
}

void Guarded_ram::end_step()
{
  Level& level = oracle.levels.back();
  for (const Opened_page& p : level.opened)
    {
      const unsigned char* before = oracle.snapshots.data() + p.snapshot * page_size;
      for (unsigned long long i = 0; i < page_size; ++i)
        if (before[i] != byte_at(p.address + i) && !allows(level, p.address + i, p.address + i + 1))
          report("a byte changed outside the places allowed", p.address + i);
    }
  oracle.snapshots_used -= static_cast<unsigned>(level.opened.size());

  // What this step was allowed to write, the step around it may find written.
  std::vector<Range> allowed = std::move(level.allowed);
  if (level.entered)
    {
      std::vector<Range> entered = entered_since(level.regions_before);
      allowed.insert(allowed.end(), entered.begin(), entered.end());
    }
  oracle.levels.pop_back();
  if (!oracle.levels.empty())
    oracle.levels.back().allowed.insert(oracle.levels.back().allowed.end(), allowed.begin(),
                                        allowed.end());
  protect_all(PROT_READ);
}

std::vector<Guarded_ram::Range> Guarded_ram::entered_since(const std::vector<Region>& before)
{
  std::vector<Range> ranges;
  for (const Region& r : *mem_manager->regions)
    if (is_new(before, r))
      ranges.push_back({r.begin(), r.end() + 1});
  return ranges;
}
