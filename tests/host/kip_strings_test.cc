/*
 * Checks the walk over the strings in a kernel info page, the copying of them to another page, and
 * the storing of processor id registers. The strings lie back to back from 16 times the value in
 * byte 16 of the page: first the version, then the features, up to an empty string. Constructing
 * Kip_strings already refuses an area whose end is not inside the page, so the walk and the copy
 * can rely on finding one.
 */
#include <cstring>
#include <string>
#include <vector>

#include "handoff/kip_strings.h"
#include "handoff/vq_kernel_info.h"
#include "kip_image.h"
#include "loader_test.h"
#include "region_text.h"
#include "util/le_bytes.h"

namespace {

using Kip_strings_test = Loader_test;

// end() is the empty string itself, so a page without features gives features() == end() and the
// loop does not run.
std::vector<std::string> features_of(const Kip_strings& strings)
{
  std::vector<std::string> names;
  for (char* s = strings.features(); s != strings.end(); s = Kip_strings::next(s))
    names.push_back(s);
  return names;
}

// An empty version does not end the list: the features behind it are still found. With units 0xff
// the area starts at 4080, and 14 letters put their NUL at 4094.
TEST_F(Kip_strings_test, walks_version_and_features_up_to_the_empty_string)
{
  struct Case
  {
    unsigned char units;
    std::vector<std::string> strings;
    std::string version;
    std::vector<std::string> features;
  } cases[] = {
    {0x30, {"Korvel 1", "arm:hyp", "utest_opts=...."}, "Korvel 1", {"arm:hyp", "utest_opts=...."}},
    {0x30, {"Korvel 1"}, "Korvel 1", {}},
    {0x30, {}, "", {}},
    {0x30, {"", "arm:hyp", "utest_opts=...."}, "", {"arm:hyp", "utest_opts=...."}},
    // The last string's NUL at byte 4094 leaves the final byte for the empty string.
    {0xff, {std::string(14, 'v')}, std::string(14, 'v'), {}},
  };
  for (const Case& c : cases)
    {
      Kip_pages pages;
      Kip_image image;
      image.strings_units = c.units;
      image.strings = c.strings;
      image.write(pages.page());
      Kip_strings strings(pages.kip());
      EXPECT_EQ(strings.version() - reinterpret_cast<char*>(pages.page()), 16 * c.units);
      EXPECT_EQ(std::string(strings.version()), c.version);
      EXPECT_EQ(features_of(strings), c.features);
      EXPECT_EQ(*strings.end(), 0);
    }
}

TEST_F(Kip_strings_test, an_area_without_its_empty_string_inside_the_page_is_refused)
{
  struct Case
  {
    unsigned char units;
    unsigned filled; // bytes from the area's start that are not NUL, up to the page end
    unsigned nul_at; // a NUL at this offset from the area's start, 0 for none
  } cases[] = {
    {0xff, 16, 0},
    {0xff, 16, 15}, // the last string ends at the page's last byte: no room for the empty one
    {0x30, 4096 - 0x300, 100},
  };
  for (const Case& c : cases)
    {
      // The second page keeps a walk that overruns the first one inside the test's own memory.
      Kip_pages pages(2);
      unsigned char* area = pages.page() + 16 * c.units;
      pages.page()[16] = c.units;
      std::memset(area, 'x', c.filled);
      // At 4080 + 15 = 4095 the NUL ends a string but leaves no byte for the empty one. The NUL at
      // 100 ends the version alone, and the features then run to the page end.
      if (c.nul_at)
        area[c.nul_at] = 0;
      uart.output.clear();
      EXPECT_THROW(Kip_strings{pages.kip()}, Rebooted);
      char offset[16];
      snprintf(offset, sizeof offset, "0x%x", 16 * c.units);
      EXPECT_NE(console().find(std::string("the version strings at offset ") + offset +
                               " have no empty string ending them within the page"),
                std::string::npos)
        << console();
    }
}

// The target takes over the source's offset, so the strings land at 0x310 and not at the 0x400 it
// had before. What follows the empty string in the source is not copied.
TEST_F(Kip_strings_test, copy_takes_offset_and_strings_but_not_the_final_empty_string)
{
  Kip_pages pages(2);
  pages.enter_as_loaded_kernel();
  Kip_image from;
  from.strings_units = 0x31;
  from.strings = {"Korvel 2", "arm:hyp", "", "after the end"};
  from.write(pages.page(0));
  Kip_image to;
  to.strings_units = 0x40;
  to.strings = {};
  to.write(pages.page(1));
  unsigned char* area = pages.page(1) + 0x310;
  std::memset(area, 0x5a, 0x100);

  copy_kip_strings(pages.kip(0), pages.kip(1));

  // Together with the NUL the compiler adds, this is 9 + 8 = 17 bytes.
  const char expected[] = "Korvel 2\0arm:hyp";
  EXPECT_EQ(pages.page(1)[16], 0x31);
  EXPECT_EQ(std::memcmp(area, expected, sizeof expected), 0);
  // The closing empty string is left to the caller, so the byte after the last NUL keeps its
  // filler.
  EXPECT_EQ(area[sizeof expected], 0x5a);
}

TEST_F(Kip_strings_test, a_copy_that_would_reach_past_the_kernel_stops_before_any_write)
{
  Kip_pages pages(2);
  Kip_image from;
  from.strings_units = 0x31;
  from.strings = {"Korvel 2", "arm:hyp"};
  from.write(pages.page(0));
  Kip_image to;
  to.node = 1;
  to.strings_units = 0x40;
  to.write(pages.page(1));
  // The copy would take the 17 bytes from 0x310 of the second page.
  struct Case
  {
    // Sizes count from the first page, so the copy would start at 0x1310. With 0x1318 bytes
    // loaded, eight of the 17 bytes would still fit.
    unsigned long long kernel_size;
    const char* where;
  } cases[] = {{0x1318, "partly outside"}, {0x1000, "outside"}};
  for (const Case& c : cases)
    {
      pages.enter_as_loaded_kernel(c.kernel_size);
      std::vector<unsigned char> before(pages.page(1), pages.page(1) + Kip_image::page_size);
      uart.output.clear();
      EXPECT_THROW(copy_kip_strings(pages.kip(0), pages.kip(1)), Rebooted);
      unsigned long long first = reinterpret_cast<unsigned long long>(pages.page(1)) + 0x310;
      EXPECT_EQ(console().rfind("Kernel info page of node 1: the version strings at " + hex(first) + " - "
                                  + hex(first + 16) + " lie " + c.where + " the loaded kernel\r\n",
                                0),
                0u)
        << console();
      // The snapshot includes byte 16, so the new offset may not be stored before the range is
      // checked either.
      EXPECT_EQ(std::memcmp(before.data(), pages.page(1), before.size()), 0);
    }
}

// The block runs from 0x1f8 up to 0x2f8. A register of eight bytes at 0x2f0 is the last that fits,
// and 0x1f0 lies just before the block.
TEST_F(Kip_strings_test, the_platform_stores_id_registers_only_inside_their_block)
{
  Kip_pages pages;
  pages.kip()->set_cpu_id_register(0x1f8, 0x410fd034ull);
  pages.kip()->set_cpu_id_register(0x2f0, 0x1122334455667788ull);
  EXPECT_EQ(load_le<unsigned long long>(pages.page() + 0x1f8), 0x410fd034ull);
  EXPECT_EQ(load_le<unsigned long long>(pages.page() + 0x2f0), 0x1122334455667788ull);
  EXPECT_EQ(pages.page()[0x2f8], 0);

  EXPECT_THROW(pages.kip()->set_cpu_id_register(0x1f0, 1), Rebooted);
  EXPECT_NE(console().find("Assertion `kip_offset >= Kip_field::cpu_id_block"), std::string::npos);
}

} // namespace
