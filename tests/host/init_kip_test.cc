/*
 * Runs init_kip on a page in the test's own memory and reads back, by offset, the words it wrote.
 * The fixture first puts marker bytes into the fields and descriptor slots that init_kip may
 * write, so that a missing, misplaced or premature write shows. Tests adjust the image or the two
 * region lists, rewrite the page where the image changed, and then call run(). Refused input ends
 * in a Rebooted exception, after which the console text and the surviving markers are checked.
 */
#include <cstring>
#include <string>
#include <vector>

#include "handoff/boot_info.h"
#include "handoff/init_kip.h"
#include "kip_image.h"
#include "loader_test.h"
#include "memory/region_list.h"
#include "region_text.h"
#include "util/le_bytes.h"

namespace {

// A KIP with filler in the fields the loader writes, and two lists of its own.
class Init_kip : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    ram.init(ram_slots, ram_slots + 8, "RAM");
    regions.init(region_slots, region_slots + 8, "regions");
    image.md_offset = 0x400;
    image.md_slots = 8;
    // md_offset has to be set by now, because the filler for the descriptor slots starts there.
    write_image();
    pages.enter_as_loaded_kernel(Kip_image::page_size);
  }
  // Puts the page back to the image plus markers, wiping what an earlier run wrote. It needs
  // md_offset below the page size: with 0x1400 the length of the last fill would drop below zero
  // and become a huge count.
  void write_image()
  {
    image.write(pages.page());
    for (unsigned offset : {72u, 136u, 448u})
      store_le(page() + offset, 0x5a5a5a5a5a5a5a5aull);
    std::memset(page() + 480, 0xff, 16);
    std::memset(page() + image.md_offset, 0xee, Kip_image::page_size - image.md_offset);
  }
  unsigned char* page() const { return pages.page(); }
  unsigned long long word(unsigned offset) const
  {
    return load_le<unsigned long long>(page() + offset);
  }
  void run() { init_kip(pages.kip(), &info, mbi(), &ram, &regions); }
  // The pointer leads to no object of the test, so init_kip may store its value, as offset 448
  // shows, but not read through it.
  vqutil_vqmod_info* mbi() { return reinterpret_cast<vqutil_vqmod_info*>(0x1234000ull); }
  // An address in the pages, as the loader prints it.
  std::string address(unsigned offset) const
  {
    return hex(reinterpret_cast<unsigned long long>(page()) + offset);
  }

  Kip_image image;
  // The loaded kernel ends with the first page; the second shows writes past it.
  Kip_pages pages{2};
  Region ram_slots[8];
  Region region_slots[8];
  Region_list ram;
  Region_list regions;
  // The second value is expected at offset 72 and the third at 136; they differ so that a swap
  // shows.
  boot_info_t info{0x200000, 0x300400, 0x500000};
};

// Bits 16 to 23 of the version are free, so 0x87ab4444 passes like 0x87004444. The top byte and
// the low half must match, which 0x86004444 and 0x87004445 break one at a time.
TEST_F(Init_kip, accepts_only_korvel_versions)
{
  struct Case
  {
    unsigned version;
    bool accepted;
  } cases[] = {
    {0x87004444, true},
    {0x87ab4444, true},
    {0x87ff4444, true},
    {0x86004444, false},
    {0x87004445, false},
    {0x88004444, false},
  };
  for (const Case& c : cases)
    {
      image.version = c.version;
      write_image();
      uart.output.clear();
      if (c.accepted)
        {
          run();
          EXPECT_EQ(word(448), 0x1234000u) << std::hex << c.version;
        }
      else
        {
          EXPECT_THROW(run(), Rebooted) << std::hex << c.version;
          EXPECT_EQ(console().rfind("cannot load kernels other than Korvel\r\n", 0), 0u);
          // The marker is still there, so the version is checked before this field is written.
          EXPECT_EQ(word(448), 0x5a5a5a5a5a5a5a5au);
        }
    }
}

// The assertion wants the descriptors at or behind the end of the 760 byte structure: offset 759
// is one too low, 760 the first that passes.
TEST_F(Init_kip, descriptors_may_not_lie_in_the_fixed_part)
{
  image.md_offset = 759;
  write_image();
  EXPECT_THROW(run(), Rebooted);
  EXPECT_EQ(assertion_line(console()), "server/src/handoff/init_kip.cc:N: void init_kip(vq_kernel_info_t*, "
                                       "boot_info_t*, vqutil_vqmod_info*, Region_list*, Region_list*): "
                                       "Assertion `(unsigned long)md - (unsigned long)vqi >= sizeof(*vqi)' "
                                       "failed.")
    << console();

  image.md_offset = 760;
  write_image();
  uart.output.clear();
  ram.add(Region(0, 0x7fffffff, ".ram", Ram));
  run();
  EXPECT_EQ(word(760), 0x1u);
}

TEST_F(Init_kip, descriptors_that_would_reach_past_the_kernel_stop_before_any_write)
{
  struct Case
  {
    unsigned md_offset;
    // One RAM entry and one region need two descriptors of 16 bytes, so the range ends at 0xff0 +
    // 31 = 0x100f. The first descriptor would still fit in the page, yet it may not be written
    // either.
    std::string message;
  } cases[] = {
    {0xff0, "Kernel info page of node 0: the memory descriptors at " + address(0xff0) + " - " +
              address(0x100f) + " lie partly outside the loaded kernel\r\n"},
    {0x1400, "Kernel info page of node 0: the memory descriptors at " + address(0x1400) + " - " +
               address(0x141f) + " lie outside the loaded kernel\r\n"},
  };
  ram.add(Region(0x0, 0x7fffffff, ".ram", Ram));
  regions.add(Region(0x200000, 0x2fffff, "korvel", Kern));
  for (const Case& c : cases)
    {
      image.md_offset = c.md_offset;
      // write_image() does not work here, because its fill length assumes that the descriptors
      // start inside the page.
      image.write(page());
      std::memset(pages.page(1), 0xee, Kip_image::page_size);
      std::vector<unsigned char> before(page(), page() + 2 * Kip_image::page_size);
      uart.output.clear();
      EXPECT_THROW(run(), Rebooted);
      EXPECT_EQ(console().rfind(c.message, 0), 0u) << console();
      EXPECT_EQ(std::memcmp(before.data(), page(), before.size()), 0);
    }
}

TEST_F(Init_kip, writes_ram_first_then_the_described_regions_in_storage_order)
{
  ram.add(Region(0x0, 0x7fffffff, ".ram", Ram));
  ram.add(Region(0x100000100, 0x1000003ff, ".ram", Ram)); // no whole block: not described
  ram.add(Region(0x800000000, 0x87fffffff, ".ram", Ram));
  regions.add(Region(0x400, 0x7ff, ".mbi_rt", Root, 7, true));
  regions.add(Region(0x10000, 0x1ffff, ".quillmark", Boot));
  regions.add(Region(0x200450, 0x400800, "korvel", Kern));
  regions.add(Region(0x500000, 0x5fffff, "veltor", Veltor, 0, true));
  regions.add(Region(0x600000, 0x600fff, "fw", Arch, 0x12, false));
  regions.add(Region(0x700000, 0x700fff, "ram-typed", Ram));
  regions.add(Region(0x800000, 0x800fff, "gap", Gap));
  regions.add(Region(0x900000, 0x900fff, "info", Info, 3, true));

  run();

  // The low ten bits of the first word carry the description: type in bits 0 to 3, subtype in bits
  // 4 to 7, flag in bit 8. For .mbi_rt that gives 0x400 + 0x100 + 0x70 + 0xe = 0x57e. Of the
  // subtype 0x12 just the 2 is kept, hence 0x60002f. The Boot, Ram and Gap entries of the second
  // list get no descriptor.
  const unsigned long long expected[][2] = {
    {0x1, 0x7fffffff},
    {0x800000001, 0x87fffffff},
    {0x57e, 0x7ff},
    {0x200402, 0x400bff},
    {0x500103, 0x5fffff},
    {0x60002f, 0x600fff},
    {0x90013d, 0x900fff},
  };
  unsigned slot = 0;
  for (const auto& md : expected)
    {
      EXPECT_EQ(word(0x400 + 16 * slot), md[0]) << slot;
      EXPECT_EQ(word(0x400 + 16 * slot + 8), md[1]) << slot;
      ++slot;
    }
  // The eighth slot keeps its filler, so no end mark follows the last descriptor.
  EXPECT_EQ(word(0x400 + 16 * slot), 0xeeeeeeeeeeeeeeeeu);
}

TEST_F(Init_kip, two_ram_entries_and_five_regions_with_one_boot_give_six_descriptors)
{
  struct Case
  {
    unsigned md_slots;
    bool fits;
  } cases[] = {{6, true}, {7, true}, {5, false}, {0, false}};
  for (const Case& c : cases)
    {
      // Both lists start afresh in each pass; otherwise the entries of the pass before would add
      // to the six that are needed.
      ram.init(ram_slots, ram_slots + 8, "RAM");
      regions.init(region_slots, region_slots + 8, "regions");
      ram.add(Region(0x0, 0x3fffffff, ".ram", Ram));
      ram.add(Region(0x80000000, 0xbfffffff, ".ram", Ram));
      regions.add(Region(0x100000, 0x1fffff, "korvel", Kern));
      regions.add(Region(0x200000, 0x2fffff, ".quillmark", Boot));
      regions.add(Region(0x300000, 0x3fffff, "veltor", Veltor, 0, true));
      regions.add(Region(0x400000, 0x4fffff, "roottask", Root, 7, true));
      regions.add(Region(0x500000, 0x500fff, ".mbi_rt", Root, 7, true));
      image.md_slots = c.md_slots;
      write_image();
      uart.output.clear();
      if (c.fits)
        {
          run();
          EXPECT_EQ(word(0x400), 0x1u);
          EXPECT_EQ(word(0x410), 0x80000001u);
          EXPECT_EQ(word(0x450), 0x50017eu);
          EXPECT_EQ(word(0x460), 0xeeeeeeeeeeeeeeeeu);
        }
      else
        {
          EXPECT_THROW(run(), Rebooted);
          EXPECT_EQ(console().rfind("Kernel info page of node 0 has room for " +
                                      std::to_string(c.md_slots) +
                                      " memory descriptors, 6 are needed\r\n",
                                    0),
                    0u)
            << console();
          // The count is compared before the first descriptor is stored, so even the slots that
          // exist stay untouched.
          EXPECT_EQ(word(0x400), 0xeeeeeeeeeeeeeeeeu);
          EXPECT_EQ(word(448), 0x5a5a5a5a5a5a5a5au);
        }
    }
}

TEST_F(Init_kip, writes_entries_mbi_and_board_and_leaves_every_other_byte)
{
  image.node = 3;
  write_image();
  // Both lists are empty in this test, so the descriptor slots must keep their filler as well.
  std::vector<unsigned char> before(page(), page() + Kip_image::page_size);

  run();

  EXPECT_EQ(console(), "  Veltor config    node: 3   ip:00300400\r\n"
                       "  Roottask config  node: 3   ip:00500000\r\n");
  EXPECT_EQ(word(72), 0x300400u);
  EXPECT_EQ(word(136), 0x500000u);
  EXPECT_EQ(word(448), 0x1234000u);
  // The host's board name has 20 characters: 15 are kept, then NULs.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page() + 480), 16),
            std::string("simulated-host-\0", 16));
  // The fields checked above are copied into the old snapshot; whatever still differs afterwards
  // is a byte init_kip should have left alone.
  for (unsigned offset : {72u, 136u, 448u})
    std::memcpy(before.data() + offset, page() + offset, 8);
  std::memcpy(before.data() + 480, page() + 480, 16);
  EXPECT_EQ(std::memcmp(before.data(), page(), Kip_image::page_size), 0);
}

TEST_F(Init_kip, missing_root_programs_leave_zero_entries)
{
  info = {0x200000, 0, 0};
  run();
  // The marker has to give way to zero: a missing program is stored as such, not skipped.
  EXPECT_EQ(word(72), 0u);
  EXPECT_EQ(word(136), 0u);
  EXPECT_EQ(console(), "  Veltor config    node: 0   ip:00000000\r\n"
                       "  Roottask config  node: 0   ip:00000000\r\n");
}

} // namespace
