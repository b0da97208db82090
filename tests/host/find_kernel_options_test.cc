/*
 * Checks how the loader picks the kernel options record for a node and fills it in before the
 * kernel runs. The lookup tests write 192-byte records into simulated RAM, register how much of it
 * counts as loaded kernel, and compare the returned address with the exact console text. The
 * prepare tests reach the same lookup from a KIP at a known address, then read the record back.
 * Regions, console text and RAM are shared state, so a case that depends on them resets them
 * first.
 */
#include <cstring>
#include <string>
#include <vector>

#include "handoff/find_kernel_options.h"
#include "handoff/kernel_options.h"
#include "handoff/kernel_uart.h"
#include "kip_image.h"
#include "loaded_kernel_test.h"
#include "region_text.h"
#include "startup.h"
#include "util/le_bytes.h"

namespace {

using Find_kernel_options = Loaded_kernel_test;

unsigned char* at(unsigned long long address) { return reinterpret_cast<unsigned char*>(address); }

const unsigned long long options_segment = Sim_machine::ram_base + 0x20000;
const std::string assuming = "  assuming kernel options directly following the KIP.\r\n";

// Records lie 192 bytes apart, so node 1 in a 384-byte segment occupies offsets 192 to 383. A
// segment of 383 bytes cuts off its last byte, and the node counts as missing. The end of the
// loaded region is inclusive: an end at offset 200 cuts through record 1, while 191 leaves it
// wholly outside. The two get different messages before the same stop.
TEST_F(Find_kernel_options, takes_the_nodes_record_from_the_options_segment)
{
  struct Case
  {
    unsigned long long memsz;
    std::vector<unsigned> nodes;
    unsigned long long loaded_end;
    unsigned node;
    long found; // record index, -1: the run stops
    std::string output;
  } cases[] = {
    {384, {0, 1}, base + 0xfffff, 1, 1,
     "  found node 1 kernel options (via ELF) at 0x" + hex(options_segment + 192) + "\r\n"},
    {384, {0, 1}, base + 0xfffff, 0, 0,
     "  found node 0 kernel options (via ELF) at 0x" + hex(options_segment) + "\r\n"},
    {384, {0, 1}, base + 0xfffff, 2, -1, "Cannot find node in kernel options page\r\n"},
    {383, {0, 1}, base + 0xfffff, 1, -1, "Cannot find node in kernel options page\r\n"},
    {384, {0, 1}, options_segment + 200, 1, -1,
     "  kernel options record at " + hex(options_segment + 192) +
       " lies partly outside the loaded kernel, not used\r\n"
       "Cannot find node in kernel options page\r\n"},
    {384, {0, 1}, options_segment + 191, 1, -1,
     "  kernel options record at " + hex(options_segment + 192) +
       " lies outside the loaded kernel, not used\r\n"
       "Cannot find node in kernel options page\r\n"},
  };
  for (const Case& c : cases)
    {
      // Drops the region of the previous case; a longer one left behind would still cover a record
      // that this case wants outside.
      reset_lists();
      add_loaded_kernel_region(base, c.loaded_end);
      for (unsigned i = 0; i < c.nodes.size(); ++i)
        write_kernel_options(at(options_segment + 192 * i), c.nodes[i]);
      uart.output.clear();
      const Module& k = kernel_file(0x11, options_segment, c.memsz);
      if (c.found < 0)
        {
          EXPECT_THROW(find_kernel_options(k, 0, c.node, nullptr), Rebooted);
          // Compared as a prefix, since the reboot prompt follows the message.
          EXPECT_EQ(console().rfind(c.output, 0), 0u) << console();
        }
      else
        {
          Kernel_options* opts = find_kernel_options(k, 0, c.node, nullptr);
          EXPECT_EQ(reinterpret_cast<unsigned long long>(opts), options_segment + 192 * c.found);
          EXPECT_EQ(console(), c.output);
        }
    }
}

// A KIP address inside a page leads to the next page boundary: base + 0x3100 gives base + 0x4000,
// not base + 0x4100. The last case ends the kernel at offset 190 of the record, one byte short of
// 191, and gets a null pointer without a stop.
TEST_F(Find_kernel_options, without_a_segment_the_record_is_assumed_in_the_page_behind_the_kip)
{
  struct Case
  {
    unsigned long long kip, loaded_end, record;
    std::string output;
  } cases[] = {
    {base + 0x3000, base + 0xfffff, base + 0x4000, assuming},
    {base + 0x3100, base + 0xfffff, base + 0x4000, assuming},
    {base + 0x3000, base + 0x4000 + 190, 0,
     assuming + "  kernel options record at " + hex(base + 0x4000) +
       " lies partly outside the loaded kernel, not used\r\n"},
  };
  for (const Case& c : cases)
    {
      reset_lists();
      add_loaded_kernel_region(base, c.loaded_end);
      uart.output.clear();
      Kernel_options* opts =
        find_kernel_options(kernel_file(), 0, 0, reinterpret_cast<vq_kernel_info_t*>(c.kip));
      EXPECT_EQ(reinterpret_cast<unsigned long long>(opts), c.record);
      EXPECT_EQ(console(), c.output);
    }
}

// A loaded kernel with one KIP at base + 0x3000 and its record behind it at base + 0x4000.
class Prepare_kernel_options : public Loaded_kernel_test
{
protected:
  void SetUp() override
  {
    Loaded_kernel_test::SetUp();
    add_loaded_kernel_region(base, base + 0xfffff);
    Kip_image image;
    image.write(at(kip_address));
    write_kernel_options(at(record), 0);
    // Rising values from 0x80 up make a shifted or incomplete copy of the UART data show in the
    // comparison.
    for (unsigned i = 0; i < sizeof kernel_uart; ++i)
      reinterpret_cast<unsigned char*>(&kernel_uart)[i] = static_cast<unsigned char>(0x80 + i);
    kernel_options_flags = 0x00700004;
  }
  Kernel_options* prepare(const char* cmdline)
  {
    return prepare_kernel_options(kernel_file(), 0, 0,
                                  reinterpret_cast<vq_kernel_info_t*>(kip_address), cmdline);
  }

  const unsigned long long kip_address = base + 0x3000;
  const unsigned long long record = base + 0x4000;
};

TEST_F(Prepare_kernel_options, an_empty_command_line_still_gets_uart_and_loader_flags)
{
  // The two fields that may change, four bytes of flags at offset 8 and 28 bytes of UART data at
  // 16, are later patched into this snapshot from the result. A change to some other byte of the
  // 192 then fails the last comparison.
  std::vector<unsigned char> before(at(record), at(record) + 192);
  Kernel_options* opts = prepare("");
  EXPECT_EQ(reinterpret_cast<unsigned long long>(opts), record);
  EXPECT_EQ(load_le<unsigned>(at(record + 8)), 0x00700004u);
  EXPECT_EQ(std::memcmp(at(record + 16), &kernel_uart, 28), 0);
  std::memcpy(before.data() + 8, at(record + 8), 4);
  std::memcpy(before.data() + 16, at(record + 16), 28);
  EXPECT_EQ(std::memcmp(before.data(), at(record), 192), 0);
  EXPECT_EQ(console(), assuming);
}

TEST_F(Prepare_kernel_options, applies_the_command_line_and_fills_the_placeholders)
{
  prepare("korvel -esc -kmemsize=0x4000 -utest_opts=abc");
  // The fixture's 0x00700004 with bits 0x10 and 0x20000 added by the command line.
  EXPECT_EQ(load_le<unsigned>(at(record + 8)), 0x00720014u);
  EXPECT_EQ(load_le<unsigned>(at(record + 12)), 0x4000u);
  // The image's placeholder follows "Korvel test kernel" and "arm:gic" with their NULs.
  EXPECT_STREQ(reinterpret_cast<char*>(at(kip_address + 0x300 + 19 + 8)), "utest_opts=abc.....");
}

// The first magic differs from the accepted one just in its lowest byte, 0x44 against 0x43.
// Versions 3 and 5 lie on either side of 4, so a newer record is refused like an older one.
TEST_F(Prepare_kernel_options, a_wrong_magic_or_version_stops_the_run)
{
  struct Case
  {
    unsigned magic, version;
    std::string message;
  } cases[] = {
    {0x56714b44, 4, "Could not find kernel options page\r\n"},
    {0, 4, "Could not find kernel options page\r\n"},
    {0x56714b43, 3, "Cannot boot kernel with incompatible options version: 3, need 4\r\n"},
    {0x56714b43, 5, "Cannot boot kernel with incompatible options version: 5, need 4\r\n"},
  };
  for (const Case& c : cases)
    {
      write_kernel_options(at(record), 0, c.magic, c.version);
      uart.output.clear();
      EXPECT_THROW(prepare("-esc"), Rebooted);
      EXPECT_EQ(console().rfind(assuming + c.message, 0), 0u) << console();
      // Despite -esc the flags word is still 0: both checks have to come before the flags are
      // written.
      EXPECT_EQ(load_le<unsigned>(at(record + 8)), 0u);
    }
}

TEST_F(Prepare_kernel_options, a_record_outside_the_kernel_stops_the_run)
{
  // SetUp registered a region that covers the whole record. It has to go, or the shorter one,
  // which ends at offset 100 of the record, would have no effect.
  reset_lists();
  add_loaded_kernel_region(base, record + 100);
  EXPECT_THROW(prepare(""), Rebooted);
  EXPECT_NE(console().find(" lies partly outside the loaded kernel, not used\r\n"
                           "Could not find kernel options page\r\n"),
            std::string::npos)
    << console();
}

} // namespace
