/*
 * Packs boot modules into page-aligned slots of simulated RAM and checks where they land, in which
 * order they move and whether their bytes survive. The fixture sets up the region lists, `place`
 * fills the modules and returns their digests, and `move_modules` on the list double then does the
 * packing and leaves a record in `moves`. Digests, the region list and the console text are
 * compared afterwards. Failures are expected as `Rebooted`, with nothing moved or copied before
 * it.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "loader_test.h"
#include "md5_hex.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "module_list_double.h"
#include "modules/boot_modules_image_mode.h"
#include "modules/module_packing.h"
#include "region_text.h"
#include "sim_machine.h"
#include "util/round_up.h"

namespace {

// Where the tests' modules lie before packing, well inside the simulated RAM.
constexpr unsigned long long P = sim_ram + 0x100000;

// One line of `Region::dump`.
std::string dump_line(unsigned long long begin, unsigned long long end, const char* type, const char* name)
{
  // `end` is the last byte, not one past it, hence the + 1 in the size. Callers pass `type`
  // already padded to six characters and `name` without its leading dot: the region added as
  // .modinfo is dumped as modinfo.
  char buf[96];
  std::snprintf(buf, sizeof buf, "    [%9llx, %9llx] {%9llx} %s %s\r\n", begin, end, end - begin + 1, type, name);
  return buf;
}

class Module_packing : public Loader_test
{
protected:
  static constexpr unsigned long long ram_size = 16ull << 20;

  // Tests with several cases call this again in their loops to get fresh lists and an empty
  // console. `machine` is not rebuilt by it, so RAM keeps the bytes of the previous case until
  // `place` or a `memset` overwrites them.
  void SetUp() override
  {
    Loader_test::SetUp();
    uart.output.clear();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    mem_manager->ram->add(Region::start_size(sim_ram, ram_size, ram_region_name, Ram));
  }

  // Gives each module contents of its own and enters it as `reserve` would, next to a
  // module-info area that must survive the packing. Returns the modules' digests.
  std::vector<std::string> place(const Module_list_double& list)
  {
    mem_manager->regions->add(Region::start_size(modinfo, 0x100, ".modinfo", Boot));
    std::vector<std::string> digests;
    for (unsigned i = 0; i < list.entries.size(); ++i)
      {
        const Module_list_double::Entry& e = list.entries[i];
        unsigned char* at = machine.at(e.start);
        // k * 11 alone repeats every 256 bytes; adding k >> 8 makes neighbouring blocks differ, so
        // a copy that is off by a whole page changes the digest. The i * 37 term gives each module
        // a different first byte.
        for (unsigned long k = 0; k < e.size; ++k)
          at[k] = static_cast<unsigned char>(i * 37 + k * 11 + (k >> 8));
        digests.push_back(md5_hex(at, e.size));
        // The subtype carries the module's index on the way in. After the packing the regions are
        // expected as `Root` with subtype 0 instead.
        mem_manager->regions->add(Region::start_size(e.start, e.size, module_region_name, Boot,
                                                     static_cast<short>(i)));
      }
    return digests;
  }

  // Lies below each target address used with `place`, so it stays clear of the slots and comes
  // first in the region list.
  static constexpr unsigned long long modinfo = sim_ram + 0x8000;
  Sim_machine machine{ram_size};
};

using Moves = std::vector<std::pair<unsigned, unsigned long long>>;

TEST_F(Module_packing, modules_arrive_intact_back_to_back_wherever_the_free_block_lies)
{
  // The slots take 3, 2, 1 and 3 pages for modules 1, 0, 2 and 3, because each size is rounded up
  // to whole pages: 0x1800 needs two, 0x10 needs one and 0x2801 needs three. From 0x10000 this
  // gives 0x13000, 0x15000 and 0x16000 as the next starts. Only the copying order depends on the
  // direction; the slots follow the address order either way.
  struct Case
  {
    const char* what;
    std::vector<Module_list_double::Entry> modules;
    unsigned long long mod_addr;
    Moves moves; // also the targets: T0 from the lowest start on, slot after slot
  } cases[] = {
    // Index order differs from address order: 1, 0, 2, 3 by start address.
    {"below all modules: all move down, lowest first",
     {{P + 4 * page_size, 0x1800}, {P, 0x3000}, {P + 8 * page_size, 0x10}, {P + 9 * page_size, 0x2801}},
     sim_ram + 0x10000,
     {{1, sim_ram + 0x10000}, {0, sim_ram + 0x13000}, {2, sim_ram + 0x15000}, {3, sim_ram + 0x16000}}},
    {"above all modules: all move up, highest first",
     {{P + 4 * page_size, 0x1800}, {P, 0x3000}, {P + 8 * page_size, 0x10}, {P + 9 * page_size, 0x2801}},
     P + 0x20 * page_size,
     {{3, P + 0x26 * page_size}, {2, P + 0x25 * page_size}, {0, P + 0x23 * page_size}, {1, P + 0x20 * page_size}}},
    // From T0 = P + 1 the walk passes module 1 (T = P + 4) and module 0 (T = P + 6) and stops
    // at module 2, which starts above T. Those two move up, module 0 first and onto itself,
    // module 1 onto its own tail; modules 2 and 3 move down, module 3 onto its own head.
    {"starting inside their span: the front moves up, the rest down",
     {{P + 4 * page_size, 0x1800}, {P, 0x3000}, {P + 8 * page_size, 0x10}, {P + 9 * page_size, 0x2801}},
     P + page_size,
     {{0, P + 4 * page_size}, {1, P + page_size}, {2, P + 6 * page_size}, {3, P + 7 * page_size}}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // The previous case left its modules in the region lists, so they are built anew.
      SetUp();
      Module_list_double list(c.modules);
      std::vector<std::string> before = place(list);

      list.move_modules(c.mod_addr);

      // The comparison includes the order of the moves. With overlapping old and new places, a
      // wrong order would overwrite a module that has not been copied yet.
      EXPECT_EQ(list.moves, c.moves);
      std::string expected_regions = "[" + hex(modinfo) + "," + hex(modinfo + 0xff) + "]";
      std::vector<std::pair<unsigned long long, unsigned>> by_target;
      for (const auto& move : c.moves)
        by_target.emplace_back(move.second, move.first);
      // `moves` is in copying order, but the region list is compared in address order, so the
      // expected ranges are put together by ascending target.
      std::sort(by_target.begin(), by_target.end());
      for (const auto& [target, index] : by_target)
        {
          const Module_list_double::Entry& e = list.entries[index];
          EXPECT_EQ(e.start, target) << "module " << index;
          EXPECT_EQ(md5_hex(machine.at(e.start), e.size), before[index]) << "module " << index;
          expected_regions += " [" + hex(e.start) + "," + hex(e.start + e.size - 1) + "]";
        }
      EXPECT_EQ(ranges(*mem_manager->regions), expected_regions);
      // The module-info area is left out because it was never a module and has its own name and
      // type.
      for (const Region& r : *mem_manager->regions)
        if (r.begin() != modinfo)
          {
            EXPECT_EQ(r.name(), module_region_name);
            EXPECT_EQ(r.type(), Root);
            EXPECT_EQ(r.subtype(), 0);
          }
      EXPECT_EQ(console().rfind("  Moving up to 4 modules behind " + hex(c.mod_addr) + "\r\n", 0), 0u);
    }
}

// Pages of 4 KiB from A: module 0 two pages at A, module 1 one page at A + 3, T0 = A + 1.
TEST_F(Module_packing, worked_case_copies_only_the_module_that_changes_place)
{
  const unsigned long long A = P;
  // Module 0 fills A and A + 1. Its slot from T0 is A + 1 to A + 2, which makes the next slot
  // start at A + 3, just where module 1 already lies.
  Module_list_double list({{A, 2 * page_size}, {A + 3 * page_size, page_size}});
  std::vector<std::string> before = place(list);

  list.move_modules(A + page_size);

  // Module 1 is still handed on as a move onto itself, and it goes first because both belong to
  // the part that moves up.
  EXPECT_EQ(list.moves, (Moves{{1, A + 3 * page_size}, {0, A + page_size}}));
  // The whole console text is compared, so a second "moving module" line for module 1 would fail
  // here. Its absence is how the test sees that nothing was copied for it.
  EXPECT_EQ(console(), "  Moving up to 2 modules behind " + hex(A + page_size) + "\r\n" + "  moving module 00 { "
                         + hex(A) + "-" + hex(A + 0x1fff) + " } -> { " + hex(A + page_size) + "-"
                         + hex(A + 0x2fff) + " } [8192]\r\n");
  EXPECT_EQ(md5_hex(machine.at(A + page_size), 2 * page_size), before[0]);
  EXPECT_EQ(md5_hex(machine.at(A + 3 * page_size), page_size), before[1]);
  EXPECT_EQ(ranges(*mem_manager->regions), "[" + hex(modinfo) + "," + hex(modinfo + 0xff) + "] [" + hex(A + page_size)
                                             + "," + hex(A + 0x2fff) + "] [" + hex(A + 3 * page_size) + ","
                                             + hex(A + 0x3fff) + "]");
}

TEST_F(Module_packing, the_rest_of_the_last_page_is_zeroed_and_nothing_beyond)
{
  const unsigned long long target = sim_ram + 0x10000;
  for (unsigned long size : {0x14eul, 0x1000ul, 0x1001ul})
    {
      SCOPED_TRACE(size);
      SetUp();
      // The 0xff fill covers one page more than the largest slot, two pages for 0x1001 bytes, so
      // that both missing zeroes and zeroes written too far show up.
      std::memset(machine.at(target), 0xff, 3 * page_size);
      Module_list_double list({{P, size}});
      std::vector<std::string> before = place(list);

      list.move_modules(target);

      EXPECT_EQ(md5_hex(machine.at(target), size), before[0]);
      // Rounds the size up to whole pages: 0x14e and 0x1000 give one page, 0x1001 gives two. For
      // 0x1000 the slot has no rest, and the loop below does not run.
      unsigned long long slot_end = target + (size + page_size - 1) / page_size * page_size;
      for (unsigned long long a = target + size; a < slot_end; ++a)
        ASSERT_EQ(*machine.at(a), 0) << "at " << hex(a);
      EXPECT_EQ(*machine.at(slot_end), 0xff);
    }
  // The 0x14e-byte module leaves 3762 zero bytes up to its slot's end: checked above.
}

TEST_F(Module_packing, the_sorter_holds_256_modules_and_refuses_the_257th)
{
  for (unsigned n : {256u, 257u})
    {
      SCOPED_TRACE(n);
      SetUp();
      std::vector<Module_list_double::Entry> modules;
      // The modules start two pages apart but need one page each, so the 256 of them shrink to
      // half their span.
      for (unsigned i = 0; i < n; ++i)
        modules.push_back({P + 2 * i * page_size, 0x20});
      Module_list_double list(modules);
      place(list);

      if (n == 256)
        {
          list.move_modules(sim_ram + 0x10000);
          EXPECT_EQ(list.moves.size(), 256u);
          // Each slot is one page, so module 255 ends up 255 pages behind the first.
          EXPECT_EQ(list.moves.back(), std::make_pair(255u, sim_ram + 0x10000 + 255 * page_size));
        }
      else
        {
          EXPECT_THROW(list.move_modules(sim_ram + 0x10000), Rebooted);
          // The refusal has to come before the first move, or some modules would already have left
          // their places.
          EXPECT_TRUE(list.moves.empty());
          EXPECT_NE(console().find("\r\ntoo much modules for module sorter\r\n"), std::string::npos);
        }
    }
}

TEST_F(Module_packing, without_a_free_block_it_dumps_both_lists_and_exits)
{
  // A single page is left above this address, while 0x1001 bytes round up to two. That is the
  // 0x2000 bytes the message asks for.
  const unsigned long long last_page = sim_ram + ram_size - page_size;
  Module_list_double list({{P, 0x1001}});
  place(list);
  const std::string reboot_prompt = "\r\n\e[1mKey press reboots...\e[m\r\n";

  EXPECT_THROW(list.move_modules(last_page), Rebooted);

  // The dump of `regions` lists the module-info area alone: the module's own region has been taken
  // out of the list by the time the search for a free block fails.
  EXPECT_EQ(console().rfind("  Moving up to 1 modules behind " + hex(last_page) + "\r\n"
                              + "fatal: could not find free RAM region for modules\r\n"
                              + "       need 2000 bytes above " + hex(last_page) + "\r\n"
                              + "Regions of list 'RAM'\r\n" + dump_line(sim_ram, sim_ram + ram_size - 1, "Ram   ", "ram")
                              + "Regions of list 'regions'\r\n" + dump_line(modinfo, modinfo + 0xff, "Boot  ", "modinfo")
                              + "Memory the loader does not write while the firmware runs:\r\n"
                              + reboot_prompt,
                            0),
            0u)
    << console();
  EXPECT_TRUE(list.moves.empty());
}

// Calls `move_module_contents` directly, without a module list. The 0x2000 bytes either run one
// page past the end of RAM or reach into a kernel region in the second page of the target.
TEST_F(Module_packing, a_move_outside_ram_or_onto_a_region_stops_the_run)
{
  const unsigned long long top = sim_ram + ram_size - page_size;
  const unsigned long long dest = sim_ram + 0x10000;
  struct Case
  {
    unsigned long long dest;
    std::string after_move_line;
  } cases[] = {
    {top, "Panic: Would move outside of RAM\r\n"},
    {dest, [&] {
       // The lambda is called on the spot and yields the finished text. The kernel region appears
       // twice in it: first as the region that was hit, then as the only entry of the list.
       char line[80];
       std::snprintf(line, sizeof line, "ERROR: module target [%p-%p) overlaps\r\n", reinterpret_cast<void*>(dest),
                     reinterpret_cast<void*>(dest + 0x1fff));
       return line + dump_line(dest + 0x1000, dest + 0x1fff, "Kern  ", "kernel") + "Regions of list 'regions'\r\n"
              + dump_line(dest + 0x1000, dest + 0x1fff, "Kern  ", "kernel") + "cannot move module\r\n";
     }()},
  };
  for (const Case& c : cases)
    {
      SetUp();
      mem_manager->regions->add(Region::start_size(dest + 0x1000, page_size, ".kernel", Kern));
      // Marks just one page, since no RAM follows `top` and the kernel region follows `dest`. The
      // mark must survive, which shows that the checks come before the copying.
      std::memset(machine.at(c.dest), 0xee, page_size);

      EXPECT_THROW(move_module_contents(3, c.dest, P, 0x2000), Rebooted);

      EXPECT_EQ(console().rfind("  moving module 03 { " + hex(P) + "-" + hex(P + 0x1fff) + " } -> { " + hex(c.dest)
                                  + "-" + hex(c.dest + 0x1fff) + " } [8192]\r\n" + c.after_move_line,
                                0),
                0u)
        << console();
      EXPECT_EQ(*machine.at(c.dest), 0xee) << "nothing is copied";
    }
}

} // namespace
