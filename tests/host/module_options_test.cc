/*
 * Feeds whole command lines to `mod_addr_option` and `presetmem_option` and compares the values
 * that come back. A `-modaddr` that cannot be used ends in `Rebooted` with a message, so those
 * cases check both the exception and the start of the console text. Either option counts only
 * where a word begins with it.
 */
#include <string>

#include "loader_test.h"
#include "modules/module_options.h"
#include "util/loader_cmdline.h"

using Module_options = Loader_test;

// One character behind the name is skipped, whatever it is, so X4096 reads as 4096. A leading 0
// means octal: 010 is 8 and rounds up to 0x1000, while 12345 is 0x3039 and rounds up to 0x4000. A
// separator without digits gives 0, not the default.
TEST_F(Module_options, modaddr_is_read_behind_any_separator_and_rounded_up_to_a_page)
{
  struct Case
  {
    const char* cmdline;
    unsigned long long mod_addr;
  } cases[] = {
    {"", 0x01100000},
    {"-modaddr 0x2000000", 0x2000000},
    {"-modaddr=0x2000000", 0x2000000},
    {"-modaddr 0x2000001", 0x2001000},
    {"-wait -modaddr=0x2000fff -noserial", 0x2001000},
    {"-modaddrX4096", 0x1000},
    {"-modaddr 12345", 0x4000},
    {"-modaddr 010", 0x1000},
    {"-modaddr=", 0},
    {"x-modaddr 0x5000", 0x01100000},
    {"x-modaddr 0x5000 -modaddr 0x6000", 0x6000},
    // Nothing behind the option: no value, so the default holds.
    {"-noserial -modaddr", 0x01100000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mod_addr_option(Loader_cmdline(c.cmdline)), c.mod_addr) << c.cmdline;
  EXPECT_EQ(console(), "");
}

TEST_F(Module_options, an_all_ones_modaddr_or_one_that_rounds_past_the_top_is_bogus)
{
  const std::string wraps = " parameter: rounded up to a page it passes the last address\r\n\r\n";
  struct Case
  {
    const char* cmdline;
    std::string message;
  } cases[] = {
    {"-modaddr -1", "Bogus '-modaddr 0xffffffffffffffff' parameter\r\n\r\n"},
    {"-modaddr 0x1ffffffffffffffff", "Bogus '-modaddr 0xffffffffffffffff' parameter\r\n\r\n"},
    {"-modaddr=0xffffffffffffffff", "Bogus '-modaddr 0xffffffffffffffff' parameter\r\n\r\n"},
    {"-modaddr 0xfffffffffffffffe", "Bogus '-modaddr 0xfffffffffffffffe'" + wraps},
    {"-modaddr 0xfffffffffffff001", "Bogus '-modaddr 0xfffffffffffff001'" + wraps},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      EXPECT_THROW(mod_addr_option(Loader_cmdline(c.cmdline)), Rebooted) << c.cmdline;
      // Position 0 turns `rfind` into a prefix test, so text behind the message is not compared.
      EXPECT_EQ(console().rfind(c.message, 0), 0u) << c.cmdline << "\n" << console();
    }
  // The last page itself is a page start and stays.
  EXPECT_EQ(mod_addr_option(Loader_cmdline("-modaddr 0xfffffffffffff000")), 0xfffffffffffff000ull);
}

// Only = works as the separator here. 0x1ff is cut to 0xff, and an explicit 0 still switches the
// preset on, which is why `on` and `value` are checked apart.
TEST_F(Module_options, presetmem_takes_the_low_byte)
{
  struct Case
  {
    const char* cmdline;
    bool on;
    unsigned value;
  } cases[] = {
    {"", false, 0},
    {"-presetmem=0x1ff", true, 0xff},
    {"-presetmem=0", true, 0},
    {"-noserial -presetmem=170", true, 170},
    {"-presetmem 0x55", false, 0},
    {"x-presetmem=0x55", false, 0},
  };
  for (const Case& c : cases)
    {
      Memory_preset p = presetmem_option(Loader_cmdline(c.cmdline));
      EXPECT_EQ(p.on, c.on) << c.cmdline;
      EXPECT_EQ(p.value, c.value) << c.cmdline;
    }
}
