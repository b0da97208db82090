/*
 * Runs construct_mbi() on simulated images and checks what it leaves behind: the bytes of the
 * block, the places of the packed modules, the region list and the console output. A test first
 * lays out an image with load(), which normally reserves its regions, and then builds the block,
 * mostly through build(). The fixture marks the first pages of RAM with 0xff beforehand, so the
 * tests can tell bytes the loader wrote from bytes it left alone. Refusals show as a Rebooted
 * exception together with the printed message.
 */
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "loader_test.h"
#include "md5_hex.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules_image_mode.h"
#include "modules/internal_module.h"
#include "modules/mbi.h"
#include "region_text.h"
#include "sim_image.h"
#include "util/le_bytes.h"
#include "util/round_up.h"

namespace {

// This lies 17 MiB into RAM, so modules packed from here on stay clear of the block at sim_ram.
constexpr unsigned long long pack_addr = sim_ram + 0x01100000;

// The contents are filled with type + 1, so even a module of type 0 holds bytes other than zero.
// The "mod/" prefix keeps the module's name distinct from its command line, and the refusal for an
// empty module prints that name.
Boot_image_plan::Module image_module(int type, const std::string& cmdline, unsigned long size = 0x100)
{
  return {type, "mod/" + cmdline, cmdline, std::vector<unsigned char>(size, static_cast<unsigned char>(type + 1)), {}};
}

Boot_image_plan image_of(const std::vector<Boot_image_plan::Module>& modules)
{
  Boot_image_plan plan;
  plan.cmdline = "";
  plan.modules = modules;
  return plan;
}

// The block goes to the lowest free pages of RAM, which is where the simulated RAM begins.
class Mbi_test : public Loader_test
{
protected:
  // Tests that loop over cases call this again for each case, to start with fresh region lists, an
  // empty console and newly marked pages.
  void SetUp() override
  {
    Loader_test::SetUp();
    uart.output.clear();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    mem_manager->ram->add(Region::start_size(sim_ram, machine.ram_size(), ram_region_name, Ram));
    // Four pages are more than the largest block built here, which takes two, so the marks also
    // cover the rest of its last page.
    std::memset(machine.at(sim_ram), 0xff, 4 * page_size);
  }

  // Lays the image out and enters it as start-up does before it builds the block.
  void load(const std::vector<Boot_image_plan::Module>& modules, bool reserve = true)
  {
    // emplace() destroys the image of an earlier case before it builds the new one, so load() can
    // be called repeatedly in one test.
    image.emplace(machine, image_of(modules));
    init_modules_infos();
    if (reserve)
      list.reserve();
  }

  // The expectation on the address is part of the helper, so each test that builds through it also
  // checks that the block lands on the lowest free page.
  vqutil_vqmod_info* build(const Internal_module_list& internal = {}, unsigned long at = pack_addr)
  {
    vqutil_vqmod_info* mbi = list.construct_mbi(at, internal);
    EXPECT_EQ(reinterpret_cast<unsigned long long>(mbi), sim_ram);
    return mbi;
  }

  // The simulated addresses are usable as pointers in the test process, so a command line can be
  // read straight from the address in its record, up to the NUL.
  static std::string string_at(unsigned long long address) { return reinterpret_cast<const char*>(address); }

  Sim_machine machine;
  // Built on machine and declared after it, so it is destroyed first.
  std::optional<Sim_image> image;
  Boot_modules_image_mode list;
};

TEST_F(Mbi_test, block_holds_header_records_and_strings_at_their_offsets)
{
  load({image_module(1, "korvel -x", 100), image_module(3, "root", 0x14e), image_module(0, "data file.txt", 5000)});
  build();

  // Packed from pack_addr in image order: one page, one page, two pages.
  std::vector<unsigned char> expected(184, 0);
  // The 184 bytes are 48 for the header, 3 * 32 for the records, which makes 144, and then the
  // strings with their NULs, each rounded up to 8: 10 becomes 16, 5 becomes 8 and 14 becomes 16.
  unsigned char* e = expected.data();
  store_le<unsigned long long>(e + 16, sim_ram + 48); // mods_addr
  store_le<unsigned>(e + 24, 3);                  // mods_count
  // The end in a record is the first address behind the module, unlike the end of a Region, which
  // is its last byte.
  const struct
  {
    unsigned long long flags, start, end, cmdline;
  } records[] = {
    {1, pack_addr, pack_addr + 100, sim_ram + 144},
    {3, pack_addr + page_size, pack_addr + page_size + 0x14e, sim_ram + 160},
    {0, pack_addr + 2 * page_size, pack_addr + 2 * page_size + 5000, sim_ram + 168},
  };
  for (unsigned i = 0; i < 3; ++i)
    {
      store_le(e + 48 + 32 * i + 0, records[i].flags);
      store_le(e + 48 + 32 * i + 8, records[i].start);
      store_le(e + 48 + 32 * i + 16, records[i].end);
      store_le(e + 48 + 32 * i + 24, records[i].cmdline);
    }
  // The copied lengths include the NUL: "korvel -x" has 9 characters, so 10 bytes are copied.
  std::memcpy(e + 144, "korvel -x", 10);
  std::memcpy(e + 160, "root", 5);
  std::memcpy(e + 168, "data file.txt", 14);

  // The header's flags, cmdline, padding and video fields are among the zero bytes.
  EXPECT_EQ(std::vector<unsigned char>(machine.at(sim_ram), machine.at(sim_ram) + 184), expected);
  for (unsigned long long a = sim_ram + 184; a < sim_ram + page_size; ++a)
    ASSERT_EQ(*machine.at(a), 0xff) << "only the block's first S bytes are zeroed, at " << a - sim_ram;
}

// Types 1 to 3 move to the front but keep their image order and are not sorted by type: types {0,
// 3, 1} give the modules 1, 2, 0, with type 3 ahead of type 1.
TEST_F(Mbi_test, records_list_the_boot_programs_first_then_the_others_in_index_order)
{
  struct Case
  {
    std::vector<int> types;
    std::vector<unsigned> order; // module index of each record
  } cases[] = {
    {{1, 2, 3, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
    {{0, 3, 1}, {1, 2, 0}},
    // Types 4 to 7 are other modules; the record keeps the type as it is.
    {{5, 2, 0, 1}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.types.size());
      SetUp();
      std::vector<Boot_image_plan::Module> modules;
      for (unsigned i = 0; i < c.types.size(); ++i)
        modules.push_back(image_module(c.types[i], "cmd" + std::to_string(i)));
      load(modules);
      vqutil_vqmod_info* mbi = build();

      ASSERT_EQ(mbi->mods_count, c.types.size());
      // The strings start behind the last record and follow the order of the records, not that of
      // the modules. "cmd0" with its NUL is 5 bytes and takes 8, so the string of record r is 8 *
      // r further on.
      unsigned long long strings = sim_ram + 48 + 32 * c.types.size();
      for (unsigned r = 0; r < c.order.size(); ++r)
        {
          const Mbi_module_record& record = mbi->records()[r];
          unsigned m = c.order[r];
          EXPECT_EQ(record.flags, static_cast<unsigned long long>(c.types[m])) << "record " << r;
          EXPECT_EQ(record.start, list.module(m, true).start) << "record " << r;
          EXPECT_EQ(record.end, list.module(m, true).end) << "record " << r;
          EXPECT_EQ(record.cmdline, strings + 8 * r) << "record " << r;
          EXPECT_EQ(string_at(record.cmdline), "cmd" + std::to_string(m)) << "record " << r;
        }
    }
}

TEST_F(Mbi_test, command_lines_take_their_length_and_nul_rounded_up_to_8)
{
  // The NUL decides the edges: 7 characters fill 8 bytes exactly, 8 characters need 9 and so take
  // 16, and 15 fill 16 exactly. An empty command line still takes 8 for its NUL.
  struct Case
  {
    std::string first;
    unsigned long long room;
  } cases[] = {{"", 8}, {"seven77", 8}, {"eight888", 16}, {"fifteen15151515", 16}};
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.first);
      SetUp();
      load({image_module(1, c.first), image_module(0, "next")});
      vqutil_vqmod_info* mbi = build();

      const Mbi_module_record* records = mbi->records();
      EXPECT_EQ(records[0].cmdline, sim_ram + 48 + 64);
      EXPECT_EQ(records[1].cmdline - records[0].cmdline, c.room);
      EXPECT_EQ(string_at(records[0].cmdline), c.first);
      // The loop starts at the NUL itself, so both the terminator and the padding up to the next
      // string are checked.
      for (unsigned long long a = records[0].cmdline + c.first.size(); a < records[1].cmdline; ++a)
        EXPECT_EQ(*machine.at(a), 0) << "padding is zero";
    }
}

// S is 48 + 32 + the padded command line; sizes are multiples of 8, so 4104 is the first above a page.
TEST_F(Mbi_test, block_takes_whole_pages_and_zeroes_only_its_size)
{
  // 4015 characters and the NUL are 4016, already a multiple of 8, and 80 more make exactly one
  // page. 4023 characters give 4024 + 80 = 4104, which spills 8 bytes into a second page.
  struct Case
  {
    unsigned long cmdline_length;
    unsigned long long size;
    unsigned long long pages;
  } cases[] = {{4015, 4096, 1}, {4023, 4104, 2}};
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.size);
      SetUp();
      load({image_module(1, std::string(c.cmdline_length, 'k'))});
      build();

      const Region* block = nullptr;
      for (const Region& r : *mem_manager->regions)
        if (std::string(r.name()) == ".mbi_rt")
          block = &r;
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->begin(), sim_ram);
      EXPECT_EQ(block->size(), c.pages * page_size);
      EXPECT_EQ(block->type(), Root);
      EXPECT_EQ(block->subtype(), 7);
      // The last byte of the size must be zeroed and the next one must still be 0xff, which pins
      // the end of the clearing to the byte.
      EXPECT_EQ(*machine.at(sim_ram + c.size - 1), 0);
      for (unsigned long long a = sim_ram + c.size; a < sim_ram + c.pages * page_size; ++a)
        ASSERT_EQ(*machine.at(a), 0xff) << "at " << a - sim_ram;
    }
}

// Fills its record in place and remembers the pointer, so the test can see that it was handed the
// record behind the image's modules. The 6 it puts in flags must not survive: the test expects 0,
// so construct_mbi() has to set the type after this call.
class Recording_module : public Internal_module
{
public:
  void fill(Mbi_module_record* record) override
  {
    filled = record;
    record->start = 0x7000000;
    record->end = 0x7001000;
    record->flags = 6;
  }
  Mbi_module_record* filled = nullptr;
};

TEST_F(Mbi_test, internal_modules_follow_the_image_modules_with_type_0)
{
  load({image_module(1, "k"), image_module(2, "v"), image_module(3, "r"), image_module(0, "a"),
        image_module(0, "b"), image_module(0, "c"), image_module(0, "d")});
  Recording_module internal;
  internal.name = "[internal]";
  Internal_module_list internal_list{&internal, 1};
  vqutil_vqmod_info* mbi = build(internal_list);

  EXPECT_EQ(mbi->mods_count, 8u);
  const Mbi_module_record& record = mbi->records()[7];
  EXPECT_EQ(internal.filled, &mbi->records()[7]);
  EXPECT_EQ(record.flags, 0u);
  EXPECT_EQ(record.start, 0x7000000u);
  EXPECT_EQ(record.end, 0x7001000u);
  // Eight records come before the strings, and each of the seven one-letter command lines takes 8
  // bytes.
  EXPECT_EQ(record.cmdline, sim_ram + 48 + 8 * 32 + 7 * 8);
  EXPECT_EQ(string_at(record.cmdline), "[internal]");
  // 48 + 8 records + 7 image strings + 16 for the name.
  EXPECT_EQ(*machine.at(sim_ram + 48 + 256 + 56 + 16 - 1), 0);
  EXPECT_EQ(*machine.at(sim_ram + 48 + 256 + 56 + 16), 0xff);
}

TEST_F(Mbi_test, packed_modules_merge_into_one_region_for_the_root_task)
{
  load({image_module(1, "k", 100), image_module(3, "r", 0x14e), image_module(0, "d", 5000)});
  build();

  std::vector<const Region*> module_regions;
  // This compares the address of the name, not its text; module regions are recognised by that
  // pointer.
  for (const Region& r : *mem_manager->regions)
    if (r.name() == module_region_name)
      module_regions.push_back(&r);
  ASSERT_EQ(module_regions.size(), 1u) << ranges(*mem_manager->regions);
  EXPECT_EQ(module_regions[0]->begin(), pack_addr);
  // The modules take one, one and two pages. The merged region spans the unused tails of the first
  // two but ends at the last byte of the third, not at its page's end.
  EXPECT_EQ(module_regions[0]->end(), pack_addr + 2 * page_size + 5000 - 1);
  EXPECT_EQ(module_regions[0]->type(), Root);
  EXPECT_EQ(module_regions[0]->subtype(), 7);
  char expected[160];
  // Besides the modules' region only two remain: the block's page and the image's module records,
  // up to modinfo_end. Region ends are inclusive, hence each - 1.
  std::snprintf(expected, sizeof expected, "[%llx,%llx] [%llx,%llx] [%llx,%llx]", sim_ram, sim_ram + page_size - 1, pack_addr,
                pack_addr + 2 * page_size + 5000 - 1, image->mod_header(), modinfo_end - 1);
  EXPECT_EQ(ranges(*mem_manager->regions), expected);
}

// The image's records carry each module's MD5; after packing it must still match.
TEST_F(Mbi_test, image_modules_arrive_intact_and_their_records_follow_them)
{
  struct Case
  {
    const char* what;
    // The placement decides the expected order of moves. Modules going down are moved first to
    // last, those going up last to first, so that none is copied over a neighbour that has yet to
    // move. In the "inside" case module 0 lands where module 1 was, so module 1 must have left by
    // then.
    int placement; // 0 below the image, 1 above it, 2 from module 1's place on
    std::vector<unsigned> move_order;
  } cases[] = {
    {"below", 0, {0, 1, 2}},
    {"above", 1, {2, 1, 0}},
    {"inside", 2, {2, 1, 0}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      std::vector<Boot_image_plan::Module> modules = {image_module(1, "k", 0x2345), image_module(0, "a", 0x14e),
                                                      image_module(3, "r", 0x3000)};
      // The low byte of k * 7 repeats every 256 bytes; k >> 9 breaks that pattern, so contents
      // shifted by a page differ by 8. Adding i makes the modules differ from one another.
      for (unsigned i = 0; i < modules.size(); ++i)
        for (unsigned k = 0; k < modules[i].contents.size(); ++k)
          modules[i].contents[k] = static_cast<unsigned char>(k * 7 + i + (k >> 9));
      load(modules);
      // The "inside" target is read before the build, while module 1 is still at its old place.
      unsigned long t0 = c.placement == 0 ? pack_addr
                         : c.placement == 1 ? sim_ram + 0x0a000000
                                            : static_cast<unsigned long>(list.module(1, true).start);
      vqutil_vqmod_info* mbi = build({}, t0);

      // 0x2345 bytes take three pages and 0x14e bytes take one, so the modules begin 0, 3 and 4
      // pages behind t0.
      const unsigned long long targets[] = {t0, t0 + 3 * page_size, t0 + 4 * page_size};
      for (unsigned i = 0; i < 3; ++i)
        {
          unsigned char* record = mod_info(i);
          Module m = list.module(i, true);
          EXPECT_EQ(m.start, targets[i]) << "module " << i;
          // The record holds the start as a signed distance from the record itself, so the loader
          // has to rewrite it when the module moves.
          EXPECT_EQ(reinterpret_cast<unsigned long long>(record) + load_le<long long>(record + Mod_info_field::start_offset),
                    targets[i]);
          EXPECT_EQ(md5_hex(machine.at(m.start), m.end - m.start),
                    string_at(reinterpret_cast<unsigned long long>(mod_info_target(record, Mod_info_field::md5_offset))))
            << "module " << i;
        }
      // Modules 0 and 2 have types 1 and 3 and come first, so record 1 describes module 2 and
      // record 2 describes module 1.
      EXPECT_EQ(mbi->records()[0].start, targets[0]);
      EXPECT_EQ(mbi->records()[1].start, targets[2]);
      EXPECT_EQ(mbi->records()[2].start, targets[1]);

      std::string out = console();
      std::vector<unsigned> order;
      // The searched text is 16 characters long; the two behind it hold the index, and stoul()
      // skips a leading blank.
      for (size_t at = out.find("  moving module "); at != std::string::npos; at = out.find("  moving module ", at + 1))
        order.push_back(static_cast<unsigned>(std::stoul(out.substr(at + 16, 2))));
      EXPECT_EQ(order, c.move_order) << out;
    }
}

TEST_F(Mbi_test, refusals)
{
  struct Case
  {
    const char* what;
    std::vector<Boot_image_plan::Module> modules;
    bool with_ram;
    std::string message;
  } cases[] = {
    {"no module at all", {}, true,
     "server/src/modules/boot_modules_image_mode.cc:N: virtual vqutil_vqmod_info* Boot_modules_image_mode::construct_mbi(long unsigned int, "
     "const Internal_module_list&): Assertion `mod_count >= 1' failed."},
    {"an empty module", {image_module(1, "k"), image_module(0, "e", 0)}, true,
     "Module 1 'mod/e' empty, modules must not have zero size.\r\n"},
    {"no RAM for the block", {image_module(1, "k")}, false, "fatal: could not allocate MBI memory: 4096 bytes\r\n\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // SetUp() has just added the whole RAM; a second init_ram_list() leaves the list empty for
      // the case without RAM.
      SetUp();
      if (!c.with_ram)
        init_ram_list(Region_list::no_limit);
      load(c.modules, false);

      EXPECT_THROW(list.construct_mbi(pack_addr, {}), Rebooted);
      std::string out = console();
      // An assertion's text is compared as a whole line; the other messages only have to open the
      // console output.
      if (c.message.find("Assertion") != std::string::npos)
        EXPECT_EQ(assertion_line(out), c.message) << out;
      else
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    }
}

// No room for the modules is found before the block is written: the run ends with RAM as it was.
TEST_F(Mbi_test, no_room_for_the_modules_stops_before_the_block_is_written)
{
  load({image_module(1, "k")});
  // The address given is the first one behind RAM, so not even a single page fits at or above it.
  EXPECT_THROW(list.construct_mbi(sim_ram + machine.ram_size(), {}), Rebooted);
  EXPECT_NE(console().find("fatal: could not find free RAM region for modules\r\n"), std::string::npos)
    << console();
  for (unsigned long long a = sim_ram; a < sim_ram + page_size; ++a)
    ASSERT_EQ(*machine.at(a), 0xff) << "the block's byte at " << a - sim_ram << " was written";
}

} // namespace
