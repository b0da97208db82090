/*
 * Checks how command line text ends up in two places: the 192 byte option record and the
 * utest_opts placeholders among the strings of the kernel info page. apply_kernel_options gets a
 * freshly marked Record for each line, and the tests read it back by raw offset, so a field that
 * moves within the structure fails too. fill_feature_placeholders works on a page built by
 * Kip_image, which is compared whole with an expected one. Strings without an end, or a write that
 * would leave the loaded kernel, must end in Rebooted.
 */
#include <cstring>
#include <string>

#include "handoff/apply_kernel_options.h"
#include "handoff/kernel_option_table.h"
#include "handoff/kernel_options.h"
#include "kip_image.h"
#include "loader_test.h"
#include "region_text.h"
#include "util/le_bytes.h"

namespace {

using Kernel_options_test = Loader_test;

// A record as the kernel image brings it, with a flag of its own and marked value fields, so
// that what the loader leaves alone shows.
struct Record
{
  // No option in these tests sets this bit, so it survives only if flags are added to the word and
  // not assigned over it.
  static constexpr unsigned own_flag = 0x40000000;
  static constexpr unsigned untouched = 0xa5a5a5a5;

  Record()
  {
    // The plain record has to come first, since the markers below overwrite parts of it.
    write_kernel_options(bytes, 0);
    store_le(bytes + 8, own_flag);
    for (unsigned offset : {12u, 180u, 184u})
      store_le(bytes + offset, untouched);
    // The command field takes bytes 52 to 179 and ends right where the value at 180 begins.
    // Filling it without a NUL shows whether the loader ends the text itself.
    std::memset(bytes + 52, 'z', 128);
  }
  Kernel_options* opts() { return reinterpret_cast<Kernel_options*>(bytes); }
  unsigned u32(unsigned offset) const { return load_le<unsigned>(bytes + offset); }

  unsigned char bytes[192];
};

// An option's text includes the space before it, and it is found anywhere in the line as a plain
// piece of text. So "-esc" at the very start or behind a tab is missed, " -escape" counts as "
// -esc", and "-serial_esc" does not set the flag of "-esc".
TEST_F(Kernel_options_test, command_line_options_become_flags_values_and_the_debugger_command)
{
  const unsigned none = Record::untouched;
  // Longer than the 128 byte field, so 127 characters and the closing NUL must remain.
  const std::string long_cmd(200, 'c');
  struct Case
  {
    // Only the first place where an option's text occurs counts: in "-kmemsize:1 -kmemsize=5" the
    // colon spoils the first one, and the second is not tried.
    std::string cmdline;
    // A value needs '=' or a space before it; without either, flag and field stay as they were.
    // Numbers may be decimal, octal or hexadecimal (010 is 8, 0x10 is 16), -1 wraps to 0xffffffff,
    // and text that is no number still sets the flag, with value 0. In the last case thirteen
    // options set thirteen different bits, which add up to 0x1a7bf.
    unsigned flags, kmemsize, tbuf_entries, out_buf;
    // The command ends at a space but not at a tab: "abc def" gives "abc", while "a\tb c" keeps
    // "a\tb".
    std::string zeb_cmd; // empty: left as it was
  } cases[] = {
    {"", 0, none, none, none, ""},
    {"korvel -esc -nozeb", 0x30, none, none, none, ""},
    {"korvel-esc-nozeb", 0, none, none, none, ""},
    {"korvel -escape", 0x10, none, none, none, ""},
    {"korvel -kmemsize=0x4000", 0x20000, 16384, none, none, ""},
    {"korvel -kmemsize 16384", 0x20000, 16384, none, none, ""},
    {"korvel -kmemsize:16384", 0, none, none, none, ""},
    {"korvel -kmemsize:1 -kmemsize=5", 0, none, none, none, ""},
    {"korvel -kmemsize=many", 0x20000, 0, none, none, ""},
    {"korvel -tbuf_entries=-1", 0x40000, none, 0xffffffff, none, ""},
    {"korvel -out_buf=010 -tbuf_entries 0x10", 0xc0000, none, 16, 8, ""},
    {"korvel -zeb_cmd=abc def", 0x800000, none, none, none, "abc"},
    {"korvel -zeb_cmd a\tb c", 0x800000, none, none, none, "a\tb"},
    {"korvel -zeb_cmd=" + long_cmd, 0x800000, none, none, none, long_cmd.substr(0, 127)},
    {"korvel -zeb_cmdx=abc", 0, none, none, none, ""},
    // Where an option may stand: at the line's end, not at its start or behind a tab or a
    // dash, once or repeated, and as the first of two texts that begin alike.
    {"-esc -nozeb", 0x20, none, none, none, ""},
    {"korvel -esc", 0x10, none, none, none, ""},
    {"korvel\t-esc --nozeb", 0, none, none, none, ""},
    {"korvel  -esc -esc -esc", 0x10, none, none, none, ""},
    {"korvel -zeb_never_stop", 0x10000, none, none, none, ""},
    {"korvel -zeb_never_stop -zeb_cmd=go", 0x810000, none, none, none, "go"},
    {"korvel -kmemsize", 0, none, none, none, ""},
    {"korvel -kmemsize=", 0x20000, 0, none, none, ""},
    {"korvel -out_buf= -kmemsize=3", 0xa0000, 3, none, 0, ""},
    {"korvel -zeb_cmd", 0, none, none, none, ""},
    {"korvel -zeb_cmd=x -zeb_cmd=y", 0x800000, none, none, none, "x"},
    {"k -wait -serial_esc -noserial -noscreen -esc -nozeb -nohlt -apic -loadcnt -watchdog -irq0"
     " -nosfn -zeb_never_stop",
     0x1a7bf, none, none, none, ""},
  };
  for (const Case& c : cases)
    {
      Record record;
      apply_kernel_options(c.cmdline.c_str(), record.opts());
      EXPECT_EQ(record.u32(8), c.flags | Record::own_flag) << c.cmdline;
      EXPECT_EQ(record.u32(12), c.kmemsize) << c.cmdline;
      EXPECT_EQ(record.u32(180), c.tbuf_entries) << c.cmdline;
      EXPECT_EQ(record.u32(184), c.out_buf) << c.cmdline;
      const char* zeb = reinterpret_cast<const char*>(record.bytes + 52);
      // An unused command field must keep all 128 marker bytes; a single NUL at its start would
      // already be a change.
      if (c.zeb_cmd.empty())
        EXPECT_EQ(std::string(zeb, 128), std::string(128, 'z')) << c.cmdline;
      else
        EXPECT_EQ(std::string(zeb), c.zeb_cmd) << c.cmdline;
      EXPECT_EQ(record.u32(188), 0u) << c.cmdline;
    }
}

// The field numbers are byte offsets into the record, the same 12 and 184 that the test above
// reads.
TEST_F(Kernel_options_test, the_option_table_holds_the_kernels_options_in_order)
{
  const Kernel_option& first = kernel_option_table[0];
  const Kernel_option& last = kernel_option_table[kernel_option_count - 1];
  EXPECT_STREQ(first.text, " -kmemsize");
  EXPECT_EQ(first.field, 12u);
  EXPECT_STREQ(kernel_option_table[2].text, " -out_buf");
  EXPECT_EQ(kernel_option_table[2].field, 184u);
  EXPECT_STREQ(last.text, " -zeb_never_stop");
  EXPECT_EQ(last.flag, 0x10000u);
  // From the fourth entry on no option names a value field, so an option with a number has to go
  // in front of them.
  for (unsigned i = 3; i < kernel_option_count; ++i)
    EXPECT_EQ(kernel_option_table[i].field, 0u) << kernel_option_table[i].text;
}

// Unlike the kernel options, these names match without a space in front, so "korvel-comspeed" and
// a line starting with "-comirq" both warn. Several of them in one line still give one warning,
// and the record is not changed.
TEST_F(Kernel_options_test, old_console_options_are_warned_about_once)
{
  const std::string warning =
    "WARNING: Command line options -comport, -comspeed and -comirq\r\n"
    "         have been moved to quillmark and are shared between\r\n"
    "         Korvel and quillmark now. Please remove them from\r\n"
    "         your Korvel command line, they do not have an effect\r\n"
    "         there.\r\n";
  struct Case
  {
    const char* cmdline;
    bool warned;
  } cases[] = {
    {"korvel -comirq=5 -comport 1", true},
    {"korvel-comspeed", true},
    {"korvel -com", false},
    {"-comirq", true},
    {"korvel -comspee -comirqs", true},
    {"", false},
  };
  for (const Case& c : cases)
    {
      Record record;
      uart.output.clear();
      apply_kernel_options(c.cmdline, record.opts());
      EXPECT_EQ(console(), c.warned ? warning : "") << c.cmdline;
      EXPECT_EQ(record.u32(8), Record::own_flag) << c.cmdline;
    }
}

// The first string is the version and is left alone even if it looks like a placeholder. The
// filler after "utest_opts=" sets the room: "abc" in eight dots leaves five of them, and twelve
// letters are cut to eight with a warning. The argument ends at a space or tab, and the option
// must start the line or follow a space. An empty argument changes nothing and gives no warning.
TEST_F(Kernel_options_test, utest_opts_fill_every_placeholder_within_its_length)
{
  const std::string too_long =
    "Warning: -utest_opts= argument too long for feature placeholder. Truncated to fit.\r\n";
  struct Case
  {
    const char* cmdline;
    std::vector<std::string> strings, filled;
    std::string output;
  } cases[] = {
    {"k -utest_opts=abc", {"utest_opts=v", "utest_opts=........"},
     {"utest_opts=v", "utest_opts=abc....."}, ""},
    {"k -utest_opts=abcdefghijkl", {"v", "utest_opts=........"},
     {"v", "utest_opts=abcdefgh"}, too_long},
    {"-utest_opts=ab\tcd", {"v", "utest_opts=....", "x", "utest_opts=...."},
     {"v", "utest_opts=ab..", "x", "utest_opts=ab.."}, ""},
    {"-utest_opts=abcde", {"v", "utest_opts=...", "utest_opts=......"},
     {"v", "utest_opts=abc", "utest_opts=abcde."}, too_long},
    {"k x-utest_opts=abc", {"v", "utest_opts=...."}, {"v", "utest_opts=...."}, ""},
    {"k", {"v", "utest_opts=...."}, {"v", "utest_opts=...."}, ""},
    {"k -utest_opts=abc", {"", "utest_opts=...."}, {"", "utest_opts=abc."}, ""},
    {"-utest_opts=", {"v", "utest_opts=...."}, {"v", "utest_opts=...."}, ""},
    {"-utest_opts=abc", {"v", "utest_opts", "utest_opts="},
     {"v", "utest_opts", "utest_opts="}, too_long},
  };
  for (const Case& c : cases)
    {
      Kip_pages pages;
      pages.enter_as_loaded_kernel();
      Kip_image image;
      image.strings = c.strings;
      image.write(pages.page());
      uart.output.clear();
      fill_feature_placeholders(c.cmdline, pages.kip());
      // The expected page differs in its strings alone, so comparing whole pages also catches a
      // lost NUL or a write beyond the filler.
      Kip_image expected = image;
      expected.strings = c.filled;
      unsigned char want[Kip_image::page_size];
      expected.write(want);
      EXPECT_EQ(std::memcmp(pages.page(), want, sizeof want), 0) << c.cmdline;
      EXPECT_EQ(console(), c.output) << c.cmdline;
    }
}

TEST_F(Kernel_options_test, a_placeholder_past_the_kernel_stops_the_run_before_any_is_filled)
{
  Kip_pages pages;
  Kip_image image;
  image.strings = {"v", "utest_opts=....", "utest_opts=...."};
  image.write(pages.page());
  // The strings start at 0x300: "v", then the first placeholder's filler at 0x30d - 0x310, the
  // second's at 0x31d - 0x320.
  struct Case
  {
    // The range covers the three bytes of "abc", not the four of the filler. With 0x31e bytes
    // loaded, 0x31d is the last one inside, so the second placeholder lies partly outside.
    unsigned long long kernel_size, first, last; // the range from the page's start
    const char* where;
  } cases[] = {
    {0x31e, 0x31d, 0x31f, "partly outside"},
    {0x200, 0x30d, 0x30f, "outside"},
  };
  for (const Case& c : cases)
    {
      pages.enter_as_loaded_kernel(c.kernel_size);
      std::vector<unsigned char> before(pages.page(), pages.page() + Kip_image::page_size);
      uart.output.clear();
      EXPECT_THROW(fill_feature_placeholders("k -utest_opts=abc", pages.kip()), Rebooted);
      unsigned long long page = reinterpret_cast<unsigned long long>(pages.page());
      EXPECT_EQ(console().rfind("Kernel info page of node 0: a feature placeholder at " + hex(page + c.first)
                                  + " - " + hex(page + c.last) + " lie " + c.where + " the loaded kernel\r\n",
                                0),
                0u)
        << console();
      // In the first case the first placeholder would fit, but it stays unfilled too: all ranges
      // are checked before anything is written.
      EXPECT_EQ(std::memcmp(before.data(), pages.page(), before.size()), 0);
    }
}

TEST_F(Kernel_options_test, placeholders_are_not_searched_past_the_page)
{
  Kip_pages pages;
  Kip_image image;
  image.write(pages.page());
  // No NUL is left between the start of the strings and the page end, so the search has to give up
  // at the page boundary.
  std::memset(pages.page() + 0x300, 'x', Kip_image::page_size - 0x300);
  EXPECT_THROW(fill_feature_placeholders("-utest_opts=1", pages.kip()), Rebooted);
  EXPECT_NE(console().find("have no empty string ending them within the page"), std::string::npos);
}

TEST_F(Kernel_options_test, the_record_accessors_write_only_their_bytes)
{
  Record record;
  unsigned char before[192];
  std::memcpy(before, record.bytes, sizeof before);
  Kernel_uart_record uart_description;
  unsigned char* uart_bytes = reinterpret_cast<unsigned char*>(&uart_description);
  // Each byte gets its own value, so swapped or shifted bytes cannot pass as equal.
  for (unsigned i = 0; i < 28; ++i)
    uart_bytes[i] = static_cast<unsigned char>(i + 1);
  record.opts()->uart = uart_description;
  record.opts()->cpu_boot_address = 0x0102030405060708ull;
  EXPECT_EQ(std::memcmp(record.bytes + 16, uart_bytes, 28), 0);
  // 16 + 28 = 44 is not a multiple of eight, so this field must follow the uart bytes without
  // padding.
  EXPECT_EQ(load_le<unsigned long long>(record.bytes + 44), 0x0102030405060708ull);
  EXPECT_EQ(std::memcmp(record.bytes, before, 16), 0);
  EXPECT_EQ(std::memcmp(record.bytes + 52, before + 52, 140), 0);
  EXPECT_EQ(record.opts()->magic, 0x56714b43u);
  EXPECT_EQ(record.opts()->version, 4u);
}

} // namespace
