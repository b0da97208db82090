/*
 * Checks a single region: its construction, the rule that the begin is never above the end, its
 * comparisons and its printed forms. Both ends are inclusive, which is what lets a region reach
 * the last 64-bit address. Breaking the rule stops the loader with an assertion on the console and
 * a thrown Rebooted. The printing tests compare exact console text, including padding and the
 * shortening of names.
 */
#include <functional>
#include <string>

#include "loader_test.h"
#include "memory/region.h"
#include "region_text.h"

namespace {

using Regions = Loader_test;

const unsigned long long top = ~0ull;

// The end is start + size - 1. For top - 0xfff and size 0x1000 that is exactly top, whereas an end
// one past the last byte would wrap to 0.
TEST_F(Regions, start_size_covers_start_to_start_plus_size_minus_one)
{
  struct Case
  {
    unsigned long long start;
    unsigned long size;
    unsigned long long begin, end;
  } cases[] = {
    {0x1000, 0x1000, 0x1000, 0x1fff},
    {top - 0xfff, 0x1000, top - 0xfff, top},
    {0, 1, 0, 0},
    {0x40000000, 0x20000, 0x40000000, 0x4001ffff},
  };
  for (const Case& c : cases)
    {
      Region r = Region::start_size(c.start, c.size);
      EXPECT_EQ(r.begin(), c.begin) << std::hex << c.start;
      EXPECT_EQ(r.end(), c.end) << std::hex << c.start;
      EXPECT_EQ(r.size(), c.size) << std::hex << c.start;
    }
}

// Just the low byte of the subtype is kept: 0x107 becomes 7 and -1 becomes 0xff. The name is
// compared as a pointer, so the text must outlive the region.
TEST_F(Regions, fields_are_kept_and_the_subtype_cut_to_eight_bits)
{
  static const char name[] = ".tag";
  struct Case
  {
    short subtype;
    unsigned char kept;
  } cases[] = {{0, 0}, {7, 7}, {0x107, 7}, {0x1ff, 0xff}, {-1, 0xff}};
  for (const Case& c : cases)
    {
      Region r(0x1000, 0x1fff, name, Root, c.subtype, true);
      EXPECT_EQ(r.subtype(), c.kept) << c.subtype;
      EXPECT_EQ(r.name(), name);
      EXPECT_EQ(r.type(), Root);
      EXPECT_TRUE(r.kip_flag());
    }
}

TEST_F(Regions, broken_invariants_stop_with_the_failed_check)
{
  // The text includes the constructor's full signature, so a changed parameter there needs a
  // change here.
  const std::string ctor =
    "Region::Region(long long unsigned int, long long unsigned int, const char*, Type, short int, "
    "bool): Assertion `_begin <= _end' failed.";
  struct Case
  {
    const char* what;
    // Stored as a function so that the check fails inside EXPECT_THROW and not while the table is
    // being built. The case that wraps computes the end 0xfff, far below its begin, and so fails
    // in the constructor.
    std::function<void()> action;
    std::string line;
  } cases[] = {
    {"size 0", [] { Region::start_size(0x1000, 0); },
     "static Region Region::start_size(long long unsigned int, long unsigned int, const char*, "
     "Type, short int, bool): Assertion `size > 0' failed."},
    {"wraps past the top", [] { Region::start_size(top - 0xfff, 0x2000); }, ctor},
    {"end below begin", [] { Region(2, 1); }, ctor},
    {"end set below begin",
     [] {
       Region r(0x1000, 0x1fff);
       r.end(0xfff);
     },
     "void Region::end(long long unsigned int): Assertion `_begin <= _end' failed."},
    {"begin set above end",
     [] {
       Region r(0x1000, 0x1fff);
       r.begin(0x2000);
     },
     "void Region::begin(long long unsigned int): Assertion `_begin <= _end' failed."},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      EXPECT_THROW(c.action(), Rebooted) << c.what;
      // The expected line has N in place of a line number, so moving the check within its source
      // file does not matter.
      EXPECT_EQ(assertion_line(console()), "server/src/memory/region.cc:N: " + c.line) << c.what;
    }
}

TEST_F(Regions, setters_accept_a_one_byte_region)
{
  Region r(0x1000, 0x1fff);
  // Setting the end to the begin is the lowest value allowed; one less is the failing case of the
  // test above.
  r.end(0x1000);
  EXPECT_EQ(r.size(), 1u);
  r.begin(0x1000);
  EXPECT_EQ(r.end(), 0x1000u);
  EXPECT_EQ(console(), "");
}

// One shared byte makes an overlap, as 0x1fff in the first case. Overlap holds both ways round and
// is checked so; containing does not, as the one-byte region inside a larger one shows.
TEST_F(Regions, overlaps_and_contains_include_both_ends)
{
  struct Case
  {
    Region a, b;
    bool overlaps, contains;
  } cases[] = {
    {{0x1000, 0x1fff}, {0x1fff, 0x2fff}, true, false},
    {{0x1000, 0x1fff}, {0x2000, 0x2fff}, false, false},
    {{0x2000, 0x2fff}, {0x1000, 0x1fff}, false, false},
    {{0x2000, 0x2fff}, {0x1000, 0x2000}, true, false},
    {{0x1000, 0x1fff}, {0x1000, 0x1fff}, true, true},
    {{0x1000, 0x1fff}, {0x1800, 0x1800}, true, true},
    {{0x1800, 0x1800}, {0x1000, 0x1fff}, true, false},
    {{0, top}, {top, top}, true, true},
  };
  for (const Case& c : cases)
    {
      EXPECT_EQ(c.a.overlaps(c.b), c.overlaps) << std::hex << c.a.begin() << " " << c.b.begin();
      EXPECT_EQ(c.b.overlaps(c.a), c.overlaps) << std::hex << c.a.begin() << " " << c.b.begin();
      EXPECT_EQ(c.a.contains(c.b), c.contains) << std::hex << c.a.begin() << " " << c.b.begin();
    }
}

// One leading dot of the name is dropped, so "..x" prints as ".x", and the name ends at the first
// blank. A null name prints as nothing, and the subtype is not shown. Longer addresses widen the
// line instead of being cut.
TEST_F(Regions, dump_prints_range_size_type_and_name_on_one_line)
{
  struct Case
  {
    Region r;
    const char* line;
  } cases[] = {
    {Region::start_size(0x40000000, 0x20000, ".quillmark", Boot),
     "    [ 40000000,  4001ffff] {    20000} Boot   quillmark\r\n"},
    {Region(0x1000, 0x1fff, ".ram", Ram), "    [     1000,      1fff] {     1000} Ram    ram\r\n"},
    {Region(0x1000, 0x1fff, nullptr, Gap), "    [     1000,      1fff] {     1000} Gap    \r\n"},
    {Region(0x200000, 0x2fffff, "rom/veltor -v -x", Veltor),
     "    [   200000,    2fffff] {   100000} Veltor rom/veltor\r\n"},
    {Region(0, 0xfff, "", Kern), "    [        0,       fff] {     1000} Kern   \r\n"},
    {Region(0x10, 0x10, ".", Root), "    [       10,        10] {        1} Root   \r\n"},
    {Region(0x1000, 0x1fff, ".ACPI", Arch, 3), "    [     1000,      1fff] {     1000} Arch   ACPI\r\n"},
    {Region(0x1000, 0x1fff, ".ACPI", Info), "    [     1000,      1fff] {     1000} Info   ACPI\r\n"},
    {Region(0xfffffffffffff000, top, "..x", Root),
     "    [fffffffffffff000, ffffffffffffffff] {     1000} Root   .x\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      c.r.dump();
      EXPECT_EQ(console(), c.line);
    }
}

TEST_F(Regions, print_has_no_line_end)
{
  Region(0x1000, 0x1fff).print();
  // The bar marks where print stopped, which would show a stray blank or line end.
  qm_printf("|\n");
  EXPECT_EQ(console(), "  [     1000,      1fff] {     1000}|\r\n");
}

TEST_F(Regions, print_name_shows_the_tail_of_the_first_word)
{
  // Exactly 56 characters, the longest word that is shown whole. With 14 more in front, the first
  // 14 are lost, and the c at the end proves that the tail is kept.
  const std::string tail56 = std::string(55, 'b') + "c";
  const std::string word70 = std::string(14, 'a') + tail56;
  const std::string word56 = tail56;
  // The word is cut at the blank before its length is measured; otherwise " arg" would use up part
  // of the 56 characters.
  const std::string with_args = word70 + " arg";
  struct Case
  {
    const char* name;
    // Used for a null name alone: an empty name, or one beginning with a blank, prints as nothing.
    // A tab does not end the word.
    const char* fallback;
    std::string shown;
  } cases[] = {
    {nullptr, "[KERNEL]", "[KERNEL]"},
    {nullptr, "", ""},
    {"rom/korvel -serial_esc -jdb_cmd=x", "[KERNEL]", "rom/korvel"},
    {"veltor", "", "veltor"},
    {"", "[KERNEL]", ""},
    {" leading blank", "x", ""},
    {"tab\tis part of the word", "", "tab\tis"},
    {word70.c_str(), "", tail56},
    {with_args.c_str(), "", tail56},
    {word56.c_str(), "", word56},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      print_name(c.name, c.fallback);
      qm_printf("|\n");
      EXPECT_EQ(console(), c.shown + "|\r\n") << (c.name ? c.name : "null");
    }
}

} // namespace
