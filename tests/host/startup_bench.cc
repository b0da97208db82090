// The real start-up on the simulated machine, for `make bench`; not a test. Each bulk phase is
// timed through the loader's own console lines (a line reaches the console when the work
// before it is done) and set against memmove and memset of the same bytes, at the same
// addresses, in the same order, in the same process. Built at -O2 without sanitizers in the
// bench configuration.
//
//   startup-bench phases MODULES REPETITIONS   1 GiB of modules in MODULES modules, ~2 GiB preset
//   startup-bench once MODULES                 one run with small modules, for callgrind
//   startup-bench packing MODULES              the module work of start-up alone, for callgrind:
//                                              start-up refuses more modules than the module
//                                              information block holds before it packs them

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "elf_writer.h"
#include "fake_firmware.h"
#include "host_libc_streams.h"
#include "loader_state.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_image_layout.h"
#include "modules/boot_modules.h"
#include "platform/platform.h"
#include "recording_uart.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_kernel.h"
#include "test_platform.h"

namespace {

constexpr unsigned long long ram = Sim_machine::ram_base;
constexpr unsigned long long page = 0x1000;

// Bytes that went through memmove, and through memcpy and copy_aligned, while `counting` was
// set: the linker routes every call of them in this program here (--wrap), the loader's too.
// Packing moves modules with memmove; segments are copied with the other two.
bool counting = false;
unsigned long long moved_bytes = 0, copied_bytes = 0;

} // namespace

extern "C" {
void* __real_memmove(void* dst, const void* src, size_t n);
void* __real_memcpy(void* dst, const void* src, size_t n);
// copy_aligned(void*, const void*, unsigned long long) under its linker name.
void __real__Z12copy_alignedPvPKvy(void* dst, const void* src, unsigned long long n);

void* __wrap_memmove(void* dst, const void* src, size_t n)
{
  if (counting)
    moved_bytes += n;
  return __real_memmove(dst, src, n);
}
void* __wrap_memcpy(void* dst, const void* src, size_t n)
{
  if (counting)
    copied_bytes += n;
  return __real_memcpy(dst, src, n);
}
void __wrap__Z12copy_alignedPvPKvy(void* dst, const void* src, unsigned long long n)
{
  if (counting)
    copied_bytes += n;
  __real__Z12copy_alignedPvPKvy(dst, src, n);
}
}

namespace {

// The console, with the time at which each line's first byte reached it. Standard output is
// line-buffered, so a line arrives as soon as the work before it is done.
class Timed_uart : public Recording_uart
{
public:
  int write(const char* s, unsigned long count, bool wait) override
  {
    if (lines.empty() || lines.back().text.back() == '\n')
      lines.push_back({now(), {}});
    lines.back().text.append(s, count);
    return Recording_uart::write(s, count, wait);
  }

  struct Line
  {
    double time;
    std::string text;
  };
  std::vector<Line> lines;
};

// The loader's globals and the fakes as a fresh host test has them, with the timed console.
class Bench_machine
{
public:
  explicit Bench_machine(unsigned long long ram_size) : machine(ram_size) {}

  void reset()
  {
    timed.lines.clear();
    timed.output.clear();
    reset_loader_state(&timed, &platform);
  }
  // The image-mode module list over the image, as start-up left it.
  const Boot_modules& modules() const { return platform; }

  // Runs start-up to the kernel entry or the reboot; returns how it ended.
  std::string run()
  {
    std::string ending = "returned";
    try
      {
        startup(loader_cmdline());
      }
    catch (const Kernel_entered&)
      {
        ending = "entered the kernel";
      }
    catch (const Rebooted&)
      {
        ending = "stopped" + last_lines_before("\x1b[1mKey press reboots");
      }
    fflush(loader_stdout());
    return ending;
  }

  // The two lines before `mark` on the timed console (an assertion's text and "Assertion").
  std::string last_lines_before(const char* mark)
  {
    fflush(loader_stdout());
    std::string out = timed.output.substr(0, timed.output.find(mark));
    std::string lines;
    for (int k = 0; k < 2 && !out.empty(); ++k)
      {
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
          out.pop_back();
        size_t from = out.rfind('\n');
        lines = " | " + out.substr(from == std::string::npos ? 0 : from + 1) + lines;
        out.erase(from == std::string::npos ? 0 : from);
      }
    return lines;
  }

  Sim_machine machine;
  Timed_uart timed;
  Test_platform platform;
};

// A program of one segment: `file_size` bytes of contents and `zeroed` bytes of bss behind them.
Elf_writer program(unsigned long long link, unsigned char seed, unsigned long long file_size,
                   unsigned long long zeroed)
{
  Elf_writer w;
  w.header.e_entry = link + 0x80;
  w.add(PT_LOAD, link, Elf_writer::pattern(file_size, seed), file_size + zeroed);
  return w;
}

// One loadable segment of module `index`, as the loader copies it when nothing moves.
struct Segment
{
  unsigned index;
  Elf64_Phdr header;
};

struct Bench_plan
{
  Boot_image_plan image;
  std::vector<Segment> segments;
};

// The three programs (the root task with `program_size` bytes of contents and as much bss),
// then data modules of `data_size` bytes each up to `modules` modules.
Bench_plan plan_of(unsigned modules, unsigned long data_size, unsigned long long program_size, const char* cmdline)
{
  Elf_writer programs[] = {test_kernel(ram + 0x400000), program(ram + 0x600000, 2, 0x1400, 0),
                           program(ram + 0x800000, 3, program_size, program_size)};
  Bench_plan bench;
  for (unsigned i = 0; i < 3; ++i)
    for (const Elf64_Phdr& p : programs[i].segments)
      if (p.p_type == PT_LOAD)
        bench.segments.push_back({i, p});
  Boot_image_plan& plan = bench.image;
  plan.cmdline = cmdline;
  plan.modules = {
    {Mod_type_kernel, "korvel", "korvel", programs[0].bytes(), {}},
    {Mod_type_veltor, "veltor", "veltor", programs[1].bytes(), {}},
    {Mod_type_root_task, "roottask", "roottask", programs[2].bytes(), {}},
  };
  for (unsigned i = 3; i < modules; ++i)
    {
      std::vector<unsigned char> contents(data_size);
      for (unsigned long k = 0; k < data_size; k += page)
        contents[k] = static_cast<unsigned char>(i + k / page);
      plan.modules.push_back({Mod_type_other, "data/" + std::to_string(i), "data", std::move(contents), {}});
    }
  return bench;
}

struct Span
{
  double begin = 0, end = 0;
  bool found() const { return end > begin; }
  double seconds() const { return end - begin; }
};

// From the first line that starts with `first` to the first line behind the last line that
// starts with `each` (or `first`): the work those lines announce.
Span span(const Timed_uart& uart, const char* first, const char* each)
{
  Span s;
  bool inside = false;
  for (const Timed_uart::Line& l : uart.lines)
    {
      bool announces = l.text.rfind(first, 0) == 0 || l.text.rfind(each, 0) == 0;
      if (!inside && l.text.rfind(first, 0) == 0)
        {
          inside = true;
          s.begin = l.time;
        }
      else if (inside && !announces)
        {
          s.end = l.time;
          return s;
        }
    }
  return s;
}

// From the first line that starts with `each` to the line behind the last one that does: the
// work of lines that other lines stand between.
Span span_to_last(const Timed_uart& uart, const char* each)
{
  Span s;
  bool seen = false;
  for (const Timed_uart::Line& l : uart.lines)
    if (l.text.rfind(each, 0) == 0)
      {
        if (!seen)
          s.begin = l.time;
        seen = true;
        s.end = 0;
      }
    else if (seen && s.end == 0)
      s.end = l.time;
  return s;
}

struct Move
{
  unsigned long long src, dest, size;
};

std::vector<Move> moves_of(const std::string& text)
{
  std::vector<Move> moves;
  for (size_t at = text.find("  moving module "); at != std::string::npos; at = text.find("  moving module ", at + 1))
    {
      unsigned index;
      unsigned long long src, src_end, dest, dest_end, size;
      if (std::sscanf(text.c_str() + at, "  moving module %u { %llx-%llx } -> { %llx-%llx } [%llu]", &index, &src,
                      &src_end, &dest, &dest_end, &size) == 6)
        moves.push_back({src, dest, size});
    }
  return moves;
}

struct Fill
{
  unsigned long long begin, end;
  unsigned value;
};

std::vector<Fill> fills_of(const std::string& text)
{
  std::vector<Fill> fills;
  for (size_t at = text.find("Presetting memory "); at != std::string::npos;
       at = text.find("Presetting memory ", at + 1))
    {
      Fill f;
      if (std::sscanf(text.c_str() + at, "Presetting memory %llx - %llx to '0x%x'", &f.begin, &f.end, &f.value) == 3)
        fills.push_back(f);
    }
  return fills;
}

double replay_moves(const std::vector<Move>& moves)
{
  double t = now();
  for (const Move& m : moves)
    {
      unsigned char* d = reinterpret_cast<unsigned char*>(m.dest);
      memmove(d, reinterpret_cast<const void*>(m.src), m.size);
      unsigned long long tail = (page - m.size % page) % page;
      memset(d + m.size, 0, tail);
    }
  return now() - t;
}

// The programs are linked where they run, so each segment goes to its p_paddr, from the
// module's packed place.
double replay_loads(const std::vector<Segment>& segments, const Boot_modules& modules)
{
  double t = now();
  for (const Segment& s : segments)
    {
      unsigned char* d = reinterpret_cast<unsigned char*>(s.header.p_paddr);
      memcpy(d, reinterpret_cast<const void*>(modules.module(s.index, true).start + s.header.p_offset),
             s.header.p_filesz);
      memset(d + s.header.p_filesz, 0, s.header.p_memsz - s.header.p_filesz);
    }
  return now() - t;
}

double replay_fills(const std::vector<Fill>& fills)
{
  double t = now();
  for (const Fill& f : fills)
    memset(reinterpret_cast<void*>(f.begin), static_cast<int>(f.value), f.end - f.begin + 1);
  return now() - t;
}

struct Figures
{
  std::vector<double> loader, floor;
};

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void report(const char* phase, const Figures& f, unsigned long long bytes)
{
  if (f.loader.empty())
    {
      std::printf("  %-10s not reached\n", phase);
      return;
    }
  std::printf("  %-10s %6.0f MiB  loader min %7.1f ms median %7.1f ms | memmove/memset min %7.1f ms median %7.1f ms"
              " | ratio min %.2f median %.2f\n",
              phase, static_cast<double>(bytes) / (1 << 20), minimum(f.loader) * 1e3, median(f.loader) * 1e3,
              minimum(f.floor) * 1e3, median(f.floor) * 1e3, minimum(f.loader) / minimum(f.floor),
              median(f.loader) / median(f.floor));
}

int phases(unsigned modules, unsigned repetitions)
{
  constexpr unsigned long long ram_size = 3ull << 30;
  constexpr unsigned long long module_bytes = 1ull << 30;
  constexpr unsigned long long program_size = 64ull << 20;
  // The simulated RAM first: the gigabyte of plan below would let the heap grow into its range.
  Bench_machine bench(ram_size);
  // Not page multiples, so that every packed module has a tail to zero.
  unsigned long data_size = static_cast<unsigned long>((module_bytes - program_size) / (modules - 3) - 123);
  Bench_plan bench_plan =
    plan_of(modules, data_size, program_size, "-mem=3072M@0x40000000 -modaddr 0x98000000 -presetmem=0xa5");
  const Boot_image_plan& plan = bench_plan.image;
  unsigned long long total = 0;
  for (const Boot_image_plan::Module& m : plan.modules)
    total += m.contents.size();

  // Every page resident before the first run, so that neither side pays for first touches.
  memset(bench.machine.at(ram), 0, ram_size);

  Figures packing, loading, presetting;
  unsigned long long moved = 0, loaded = 0, preset = 0, segment_bytes = 0;
  for (const Segment& s : bench_plan.segments)
    {
      loaded += s.header.p_memsz;
      segment_bytes += s.header.p_filesz;
    }
  std::string ending, transcript;
  for (unsigned r = 0; r < repetitions; ++r)
    {
      bench.reset();
      fake_firmware->memory_map = {memory_descriptor(EfiConventionalMemory, ram, ram_size / page)};
      std::optional<Sim_image> image;
      // Behind the root task's 128 MiB at 0x40800000.
      image.emplace(bench.machine, plan, ram + 0x10000000, 0x31000);
      init_modules_infos();

      moved_bytes = copied_bytes = 0;
      counting = true;
      ending = bench.run();
      counting = false;
      transcript = bench.timed.output;

      std::vector<Move> moves = moves_of(transcript);
      std::vector<Fill> fills = fills_of(transcript);
      Span pack = span(bench.timed, "  Moving up to ", "  moving module ");
      Span load = span_to_last(bench.timed, "  Loading ");
      Span fill = span(bench.timed, "Presetting memory ", "Presetting memory ");
      moved = 0;
      for (const Move& m : moves)
        moved += m.size;
      preset = 0;
      for (const Fill& f : fills)
        preset += f.end - f.begin + 1;
      if (pack.found())
        {
          packing.loader.push_back(pack.seconds());
          packing.floor.push_back(replay_moves(moves));
        }
      if (load.found())
        {
          loading.loader.push_back(load.seconds());
          loading.floor.push_back(replay_loads(bench_plan.segments, bench.modules()));
        }
      if (fill.found())
        {
          presetting.loader.push_back(fill.seconds());
          presetting.floor.push_back(replay_fills(fills));
        }
    }

  std::printf("Host start-up, %u modules, %llu MiB of modules, %u repetitions: %s\n", modules, total >> 20,
              repetitions, ending.c_str());
  report("packing", packing, moved);
  report("loading", loading, loaded);
  report("presetting", presetting, preset);
  std::printf("  copies of each module byte: %.4f (%llu bytes through memmove for %llu module bytes)\n",
              static_cast<double>(moved_bytes) / static_cast<double>(total), moved_bytes, total);
  if (!loading.loader.empty())
    std::printf("  copies of each segment byte: %.4f (%llu bytes through memcpy and copy_aligned for %llu bytes"
                " of segment contents)\n",
                static_cast<double>(copied_bytes) / static_cast<double>(segment_bytes), copied_bytes, segment_bytes);
  std::printf("  transcript: %zu bytes, %.2f s at 115200 baud (10 bits a byte)\n", transcript.size(),
              static_cast<double>(transcript.size()) * 10 / 115200);
  return EXIT_SUCCESS;
}

constexpr unsigned long long small_ram = 256ull << 20;
constexpr unsigned long small_mod_addr = 0x4c000000;

// The simulated machine with MODULES small modules in its boot image, the console discarded.
struct Small_run
{
  explicit Small_run(unsigned modules)
    : bench(small_ram), plan(plan_of(modules, 2 * page, 0x1400, "-mem=256M@0x40000000 -modaddr 0x4c000000"))
  {
    bench.reset();
    fake_firmware->memory_map = {memory_descriptor(EfiConventionalMemory, ram, small_ram / page)};
    image.emplace(bench.machine, plan.image, Sim_image::default_base, 0x31000);
    set_console(&device);
  }

  Bench_machine bench;
  Bench_plan plan;
  std::optional<Sim_image> image;
  Discarding_uart device;
};

int once(unsigned modules)
{
  Small_run run(modules);
  init_modules_infos();
  std::string ending = run.bench.run();
  std::printf("%u modules (%s; transcript %llu bytes, %.2f s at 115200 baud)", modules, ending.c_str(),
              run.device.bytes, static_cast<double>(run.device.bytes) * 10 / 115200);
  return EXIT_SUCCESS;
}

// What start-up does with the modules up to the module information block: checks the boot
// image, reserves the modules and packs them at "-modaddr" through the module sorter.
__attribute__((noinline)) void module_work()
{
  init_modules_infos();
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  mem_manager->ram->add(Region::start_size(ram, small_ram, ram_region_name, Ram));
  Boot_modules* mods = current_platform->modules();
  mods->reserve();
  mods->move_modules(small_mod_addr);
}

int packing(unsigned modules)
{
  Small_run run(modules);
  module_work();
  std::printf("%u modules, boot-image check, reservation and packing alone", modules);
  return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && std::strcmp(argv[1], "phases") == 0)
    return phases(static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])));
  if (argc == 3 && std::strcmp(argv[1], "once") == 0)
    return once(static_cast<unsigned>(std::atoi(argv[2])));
  if (argc == 3 && std::strcmp(argv[1], "packing") == 0)
    return packing(static_cast<unsigned>(std::atoi(argv[2])));
  std::fprintf(stderr, "usage: startup-bench phases MODULES REPETITIONS | once MODULES | packing MODULES\n");
  return 2;
}
