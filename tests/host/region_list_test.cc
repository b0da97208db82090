/*
 * Checks the region list: where new entries go, when they are refused, cut or merged, and how
 * searches, free-space lookup and printing read the result. The fixture hands the list an array of
 * 300 slots, and calling init again empties the list for the next case. Most tests build a list
 * from a table of entries, apply one operation and compare the ranges in storage order, which is
 * not always address order once overlaps are allowed. Panics surface as a thrown Rebooted, and the
 * console text is compared as well, so silence is part of what is tested.
 */
#include <string>
#include <vector>

#include "loader_test.h"
#include "memory/region_list.h"
#include "region_text.h"

namespace {

const char tag[] = ".tag";
// The same text as tag at another address. Names are compared by pointer when entries are merged
// or removed, and separate arrays are sure to differ in address, which equal string literals are
// not.
const char same_text[] = ".tag";
const char other[] = ".other";

struct Entry
{
  // Both ends belong to the region, so 0x1000 to 0x1fff is 0x1000 bytes and an entry at 0x2000
  // touches it without overlapping.
  unsigned long long begin, end;
  // The defaults let a table row give just the range. Two such rows have equal attributes and can
  // therefore be merged by optimize.
  const char* name = tag;
  Type type = Boot;
  short subtype = 0;
  bool kip_flag = false;

  // The Region constructor stops the loader if the end is below the begin, so a row must keep
  // begin <= end.
  Region region() const { return Region(begin, end, name, type, subtype, kip_flag); }
};

class Region_lists : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    // The second argument points behind the last slot, which gives the list room for 300 entries.
    list.init(storage, storage + 300, "test");
  }

  // Adds in the order given. Without may_overlap, rows that overlap end in a panic instead of a
  // list.
  void fill(const std::vector<Entry>& entries, bool may_overlap = false)
  {
    for (const Entry& e : entries)
      list.add(e.region(), may_overlap);
  }

  // Runs an action that must end in a panic and returns what the console saw up to the prompt.
  template <typename Action> std::string panic_text(Action action)
  {
    EXPECT_THROW(action(), Rebooted);
    std::string text = console();
    // If the prompt is missing, find returns npos and the whole text comes back, so the comparison
    // in the test shows what was printed instead.
    return text.substr(0, text.find("\r\n\e[1mKey press reboots"));
  }

  // The tests with a full list count on exactly this many slots.
  Region storage[300];
  Region_list list;
};

// The cases put the new entry at the front, at the back and at several places between, also in a
// list of five, so that a search by halving has to go both ways. Touching entries stay separate
// here: merging is left to optimize.
TEST_F(Region_lists, insertion_keeps_the_entries_sorted)
{
  struct Case
  {
    const char* what;
    std::vector<Entry> before;
    Entry added;
    const char* after;
  } cases[] = {
    {"empty", {}, {0x1000, 0x1fff}, "[1000,1fff]"},
    {"append", {{0x1000, 0x1fff}}, {0x3000, 0x3fff}, "[1000,1fff] [3000,3fff]"},
    {"next byte", {{0x1000, 0x1fff}}, {0x2000, 0x2fff}, "[1000,1fff] [2000,2fff]"},
    {"front", {{0x3000, 0x3fff}}, {0x1000, 0x1fff}, "[1000,1fff] [3000,3fff]"},
    {"byte before", {{0x3000, 0x3fff}}, {0x1000, 0x2fff}, "[1000,2fff] [3000,3fff]"},
    {"middle",
     {{0x1000, 0x1fff}, {0x5000, 0x5fff}},
     {0x3000, 0x3fff},
     "[1000,1fff] [3000,3fff] [5000,5fff]"},
    {"behind the third of five",
     {{0x1000, 0x1fff}, {0x3000, 0x3fff}, {0x5000, 0x5fff}, {0x7000, 0x7fff}, {0x9000, 0x9fff}},
     {0x6000, 0x6fff},
     "[1000,1fff] [3000,3fff] [5000,5fff] [6000,6fff] [7000,7fff] [9000,9fff]"},
    {"before the last of five",
     {{0x1000, 0x1fff}, {0x3000, 0x3fff}, {0x5000, 0x5fff}, {0x7000, 0x7fff}, {0x9000, 0x9fff}},
     {0x8000, 0x8fff},
     "[1000,1fff] [3000,3fff] [5000,5fff] [7000,7fff] [8000,8fff] [9000,9fff]"},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill(c.before);
      list.add(c.added.region());
      EXPECT_EQ(ranges(list), c.after) << c.what;
      EXPECT_EQ(console(), "") << c.what;
    }
}

// The panic text shows the new region, the entry it hits and then the list, which still holds the
// old entry alone: the check comes before the insertion. One shared byte is enough, as 0x2fff in
// the first case.
TEST_F(Region_lists, overlapping_insertion_stops_with_both_regions_and_the_list)
{
  // This line is expected twice, once as the entry that is hit and once in the printed list.
  const std::string entry = "    [     2000,      2fff] {     1000} Boot   tag\r\n";
  const std::string list_text = "Regions of list 'test'\r\n" + entry;
  struct Case
  {
    Entry added;
    // The size in braces counts both ends: 0x3fff - 0x2fff + 1 is 0x1001. The smallest region
    // tried has two bytes, since add does not enter one of a single byte.
    std::string new_line;
  } cases[] = {
    {{0x2fff, 0x3fff}, "    [     2fff,      3fff] {     1001} Boot   tag\r\n"},
    {{0x1000, 0x2000}, "    [     1000,      2000] {     1001} Boot   tag\r\n"},
    {{0x1000, 0x3fff, other, Kern}, "    [     1000,      3fff] {     3000} Kern   other\r\n"},
    {{0x2800, 0x2800 + 1}, "    [     2800,      2801] {        2} Boot   tag\r\n"},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill({{0x2000, 0x2fff}});
      uart.output.clear();
      EXPECT_EQ(panic_text([&] { list.add(c.added.region()); }),
                "  New region for list test:\t" + c.new_line + "  overlaps with:         \t" + entry
                  + list_text + "region overlap\r\n");
    }
}

// A new entry goes in front of the first stored one whose end is not below its begin. For 0x5000
// to 0x9fff that skips the entry ending at 0x2fff and stops at the one ending at 0x5fff, although
// that one begins lower. Storage order is then no longer address order.
TEST_F(Region_lists, allowed_overlaps_are_placed_by_the_same_rule)
{
  fill({{0x1000, 0x5fff}, {0x8000, 0x8fff}});
  list.add(Region(0x2000, 0x2fff, tag, Boot), true);
  list.add(Region(0x5000, 0x9fff, tag, Boot), true);
  EXPECT_EQ(ranges(list), "[2000,2fff] [5000,9fff] [1000,5fff] [8000,8fff]");
  EXPECT_EQ(console(), "");
}

// Three attempts leave the list empty but print a single warning, so a region can be left out
// without a trace on the console.
TEST_F(Region_lists, invalid_and_one_byte_regions_are_not_entered)
{
  list.add(Region(0, 0, tag, Boot));
  list.add(Region(0x5000, 0x5000, tag, Boot));
  list.add_nolimitcheck(Region(0x6000, 0x6000, tag, Boot));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.combined_size(), 0u);
  EXPECT_EQ(console(), "  WARNING: trying to add invalid region to test list.\r\n");
}

// Unlike add, add_contents keeps single bytes. Its overlap check still holds by default: entering
// 0x5000 a second time stops the loader.
TEST_F(Region_lists, contents_of_one_byte_are_entered)
{
  list.add_contents(Region(0x5000, 0x5000, tag, Boot));
  list.add_contents(Region(0x4fff, 0x4fff, tag, Boot), true);
  EXPECT_EQ(ranges(list), "[4fff,4fff] [5000,5000]");
  EXPECT_EQ(list.combined_size(), 2u);
  EXPECT_THROW(list.add_contents(Region(0x5000, 0x5000, tag, Boot)), Rebooted);
}

// What counts is the distance in 4 KiB pages, not the free bytes. The first two cases both leave
// 0x1000 bytes free, but 0x17ff and 0x2800 lie in pages 1 and 2 and merge, while 0x1fff and 0x3000
// lie in pages 1 and 3 and do not. Name pointer, type, subtype and kip flag must be equal too.
TEST_F(Region_lists, optimize_merges_equal_neighbours_within_a_page)
{
  struct Case
  {
    const char* what;
    std::vector<Entry> before;
    const char* after;
  } cases[] = {
    {"gap under a page", {{0x1000, 0x17ff}, {0x2800, 0x2fff}}, "[1000,2fff]"},
    {"a page apart", {{0x1000, 0x1fff}, {0x3000, 0x3fff}}, "[1000,1fff] [3000,3fff]"},
    {"adjacent", {{0x1000, 0x1fff}, {0x2000, 0x2fff}}, "[1000,2fff]"},
    {"three", {{0x1000, 0x1fff}, {0x2000, 0x27ff}, {0x2900, 0x3fff}}, "[1000,3fff]"},
    {"null names", {{0x1000, 0x1fff, nullptr}, {0x2000, 0x2fff, nullptr}}, "[1000,2fff]"},
    {"equal texts", {{0x1000, 0x1fff, tag}, {0x2000, 0x2fff, same_text}}, "[1000,1fff] [2000,2fff]"},
    {"types", {{0x1000, 0x1fff, tag, Boot}, {0x2000, 0x2fff, tag, Root}}, "[1000,1fff] [2000,2fff]"},
    {"subtypes",
     {{0x1000, 0x1fff, tag, Root, 7}, {0x2000, 0x2fff, tag, Root, 0}},
     "[1000,1fff] [2000,2fff]"},
    {"kip flags",
     {{0x1000, 0x1fff, tag, Root, 7, true}, {0x2000, 0x2fff, tag, Root, 7, false}},
     "[1000,1fff] [2000,2fff]"},
    {"only the equal pair",
     {{0x1000, 0x1fff}, {0x2000, 0x2fff, other}, {0x3000, 0x3fff, other}, {0x4000, 0x4fff}},
     "[1000,1fff] [2000,3fff] [4000,4fff]"},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill(c.before);
      unsigned long long combined = list.combined_size();
      list.optimize();
      EXPECT_EQ(ranges(list), c.after) << c.what;
      // Merging does not touch the running total, even where the merged entry now covers a gap:
      // two entries of 0x800 bytes still count as 0x1000 after becoming one of 0x2000.
      EXPECT_EQ(list.combined_size(), combined) << c.what;
    }
}

// Both begin in sorted order, but the second ends first. The merged entry must keep the larger
// end, 0x8fff; taking the end of the later entry would give up 0x4000 to 0x8fff.
TEST_F(Region_lists, an_entry_lying_inside_its_predecessor_does_not_shorten_it)
{
  fill({{0x3000, 0x3fff}});
  list.add(Region(0x1000, 0x8fff, tag, Boot), true);
  EXPECT_EQ(ranges(list), "[1000,8fff] [3000,3fff]");
  list.optimize();
  EXPECT_EQ(ranges(list), "[1000,8fff]");
}

// One entry has to contain the whole range; otherwise sub returns false and leaves the list as it
// was. The entry is then shortened, removed, or split in two with the upper piece entered right
// behind the lower one.
TEST_F(Region_lists, sub_cuts_the_range_out_of_the_entry_that_contains_it)
{
  struct Case
  {
    const char* what;
    Region cut;
    bool found;
    const char* after;
    // Cutting does not lower combined_size, and a split adds the size of the new upper piece. In
    // the first case the piece 0x3000 to 0x4fff adds 0x2000. Removing a whole entry changes
    // nothing.
    unsigned long long combined_growth;
  } cases[] = {
    {"middle", Region(0x2000, 0x2fff), true, "[1000,1fff] [3000,4fff] [6000,6fff]", 0x2000},
    {"whole", Region(0x1000, 0x4fff), true, "[6000,6fff]", 0},
    {"front", Region(0x1000, 0x1fff), true, "[2000,4fff] [6000,6fff]", 0},
    {"back", Region(0x4000, 0x4fff), true, "[1000,3fff] [6000,6fff]", 0},
    // Pieces of one byte stay: the byte is as taken as the rest of the entry.
    {"all but the last byte", Region(0x1001, 0x4ffe), true, "[1000,1000] [4fff,4fff] [6000,6fff]",
     1},
    {"all but the first byte", Region(0x1001, 0x4fff), true, "[1000,1000] [6000,6fff]", 0},
    {"all but the last byte, from the front", Region(0x1000, 0x4ffe), true,
     "[4fff,4fff] [6000,6fff]", 0},
    {"spanning two", Region(0x4000, 0x6fff), false, "[1000,4fff] [6000,6fff]", 0},
    {"in the gap", Region(0x5000, 0x5fff), false, "[1000,4fff] [6000,6fff]", 0},
    {"past the end", Region(0x6000, 0x7fff), false, "[1000,4fff] [6000,6fff]", 0},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill({{0x1000, 0x4fff}, {0x6000, 0x6fff}});
      unsigned long long combined = list.combined_size();
      EXPECT_EQ(list.sub(c.cut), c.found) << c.what;
      EXPECT_EQ(ranges(list), c.after) << c.what;
      EXPECT_EQ(list.combined_size(), combined + c.combined_growth) << c.what;
    }
  EXPECT_EQ(console(), "");
}

// A split creates a new entry for the upper piece, so the attributes have to be carried over to it
// explicitly. The name is compared as a pointer.
TEST_F(Region_lists, the_tail_of_a_cut_keeps_the_entry_attributes)
{
  fill({{0x1000, 0x4fff, other, Root, 7, true}});
  ASSERT_TRUE(list.sub(Region(0x2000, 0x2fff)));
  // Stops the test here if the split went wrong, because the next line reads the second entry.
  ASSERT_EQ(ranges(list), "[1000,1fff] [3000,4fff]");
  const Region& tail = list.begin()[1];
  EXPECT_EQ(tail.name(), other);
  EXPECT_EQ(tail.type(), Root);
  EXPECT_EQ(tail.subtype(), 7);
  EXPECT_TRUE(tail.kip_flag());
}

TEST_F(Region_lists, remove_keeps_the_order_of_later_entries)
{
  fill({{0x1000, 0x1fff}, {0x3000, 0x3fff}, {0x5000, 0x5fff}, {0x7000, 0x7fff}});
  // Later entries move down by one slot, so pointers into the list are taken anew from begin and
  // end for the next removal.
  list.remove(list.begin() + 1);
  EXPECT_EQ(ranges(list), "[1000,1fff] [5000,5fff] [7000,7fff]");
  list.remove(list.end() - 1);
  list.remove(list.begin());
  EXPECT_EQ(ranges(list), "[5000,5fff]");
}

// Several matches, in a row or apart, go in one call, and the survivors close up in their old
// order. An entry with the same text at another address stays, as does one with a null name.
TEST_F(Region_lists, remove_named_deletes_every_entry_of_that_name_pointer_and_keeps_the_order)
{
  struct Case
  {
    const char* what;
    std::vector<Entry> before;
    const char* after;
  } cases[] = {
    {"none", {{0x1000, 0x1fff, other}, {0x3000, 0x3fff, other}}, "[1000,1fff] [3000,3fff]"},
    {"all", {{0x1000, 0x1fff}, {0x3000, 0x3fff}}, ""},
    {"every other",
     {{0x1000, 0x1fff}, {0x3000, 0x3fff, other}, {0x5000, 0x5fff}, {0x7000, 0x7fff, other}, {0x9000, 0x9fff}},
     "[3000,3fff] [7000,7fff]"},
    {"a run in the middle",
     {{0x1000, 0x1fff, other}, {0x3000, 0x3fff}, {0x5000, 0x5fff}, {0x7000, 0x7fff, nullptr}},
     "[1000,1fff] [7000,7fff]"},
    {"the same text elsewhere", {{0x1000, 0x1fff, same_text}, {0x3000, 0x3fff}}, "[1000,1fff]"},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill(c.before);
      list.remove_named(tag);
      EXPECT_EQ(ranges(list), c.after) << c.what;
    }
}

// Storage order decides, not address order or the closest fit. 0x3800 lies in the entries at slots
// 1 and 2 and slot 1 is returned; 0x3700 to 0x3800 overlaps both, but slot 2 alone contains it.
TEST_F(Region_lists, find_and_contains_return_the_first_entry_in_storage_order)
{
  fill({{0x1000, 0x1fff}, {0x3000, 0x3fff}});
  list.add(Region(0x3800, 0x4fff, other, Boot), true);
  struct Case
  {
    Region probe;
    int found, containing; // storage index, -1 for none
  } cases[] = {
    {Region(0x1fff, 0x3000), 0, -1},
    {Region(0x2000, 0x2fff), -1, -1},
    {Region(0x3800, 0x3800), 1, 1},
    {Region(0x3700, 0x3800), 1, 2},
    {Region(0x5000, 0x6000), -1, -1},
  };
  // Turns a result into its slot number, with -1 for the null pointer that stands for no match.
  auto index = [&](const Region* r) { return r ? static_cast<int>(r - list.begin()) : -1; };
  ASSERT_EQ(ranges(list), "[1000,1fff] [3800,4fff] [3000,3fff]");
  for (const Case& c : cases)
    {
      EXPECT_EQ(index(list.find(c.probe)), c.found) << std::hex << c.probe.begin();
      EXPECT_EQ(index(list.contains(c.probe)), c.containing) << std::hex << c.probe.begin();
    }
}

// The searches halve the entries while they are sorted and disjoint, and walk them otherwise.
// Whatever the steps that built the list, every probe between the entries' edges gets the entry
// a walk in storage order finds first.
TEST_F(Region_lists, searches_agree_with_a_walk_in_storage_order_in_every_state)
{
  const unsigned long long top = ~0ull;
  struct Step
  {
    enum Action
    {
      add,
      add_overlapping,
      optimize,
      remove_other,
      cut,
    } action;
    // Steps that optimize or remove by name ignore the entry, so their rows leave it out.
    Entry entry = {0, 0};
  };
  struct Case
  {
    const char* what;
    // The steps drive the list in and out of order. Cutting 0x6000 to 0x67ff, for example, hits
    // the first entry containing it, 0x6000 to 0x6fff, and leaves 0x6800 to 0x6fff in front of an
    // entry that begins at 0x6000. A search by halving would go wrong there, so sub has to notice
    // the change as well as add does.
    std::vector<Step> steps;
    // The ranges expected in storage order; the name hides nothing, since it is reached through c,
    // while plain storage below is still the fixture's array.
    const char* storage;
  } cases[] = {
    {"empty", {}, ""},
    {"in order",
     {{Step::add, {0x1000, 0x1fff}}, {Step::add, {0x3000, 0x3fff}}, {Step::add, {0x5000, 0x5fff}},
      {Step::add, {0x7000, 0x7fff}}, {Step::add, {0x9000, 0x9fff}}},
     "[1000,1fff] [3000,3fff] [5000,5fff] [7000,7fff] [9000,9fff]"},
    {"an entry at the top of the address space",
     {{Step::add, {0x1000, 0x1fff}}, {Step::add, {top - 0xfff, top}}},
     "[1000,1fff] [fffffffffffff000,ffffffffffffffff]"},
    {"overlapping entries at the top",
     {{Step::add, {top - 0xfff, top}}, {Step::add_overlapping, {top - 0xff, top}}},
     "[ffffffffffffff00,ffffffffffffffff] [fffffffffffff000,ffffffffffffffff]"},
    {"an entry in front of the one containing it",
     {{Step::add, {0x1000, 0x8fff}}, {Step::add_overlapping, {0x3000, 0x3fff}}},
     "[3000,3fff] [1000,8fff]"},
    {"an entry at the start of the one containing it",
     {{Step::add, {0x6000, 0x9fff, tag, Arch}}, {Step::add_overlapping, {0x6000, 0x6fff, tag, Info}}},
     "[6000,6fff] [6000,9fff]"},
    {"an entry in front of one it begins with and outlasts",
     {{Step::add, {0x6000, 0x9fff}}, {Step::add_overlapping, {0x6000, 0xafff, other}}},
     "[6000,afff] [6000,9fff]"},
    {"cut at the front, beginning above the next entry",
     {{Step::add, {0x6000, 0x9fff, tag, Arch}}, {Step::add_overlapping, {0x6000, 0x6fff, tag, Info}},
      {Step::cut, {0x6000, 0x67ff}}},
     "[6800,6fff] [6000,9fff]"},
    {"cut at the back, ending below the entry before",
     {{Step::add, {0x1000, 0x4fff, tag, Arch}}, {Step::add_overlapping, {0x1000, 0x1fff, tag, Info}},
      {Step::cut, {0x1800, 0x4fff}}},
     "[1000,1fff] [1000,17ff]"},
    {"cut in the middle, the tail entered behind it",
     {{Step::add, {0x1000, 0x4fff}}, {Step::add, {0x6000, 0x6fff}}, {Step::cut, {0x2000, 0x2fff}}},
     "[1000,1fff] [3000,4fff] [6000,6fff]"},
    {"an entry behind one it lies wholly below",
     {{Step::add, {0x4000, 0x6fff}}, {Step::add, {0x7000, 0x8fff}},
      {Step::add_overlapping, {0x5000, 0x7fff, other}}, {Step::add_overlapping, {0x7000, 0xbfff}}},
     "[7000,bfff] [5000,7fff] [4000,6fff] [7000,8fff]"},
    {"out of order after the overlapping name is removed",
     {{Step::add, {0x4000, 0x6fff}}, {Step::add, {0x7000, 0x8fff}},
      {Step::add_overlapping, {0x5000, 0x7fff, other}}, {Step::add_overlapping, {0x7000, 0xbfff}},
      {Step::remove_other}},
     "[7000,bfff] [4000,6fff] [7000,8fff]"},
    {"in order again after the overlapping name is removed, then entered into",
     {{Step::add, {0x1000, 0x1fff}}, {Step::add, {0x5000, 0x8fff, other}},
      {Step::add_overlapping, {0x6000, 0x6fff}}, {Step::remove_other},
      {Step::add, {0x3000, 0x3fff}}, {Step::add, {0xa000, 0xafff}}},
     "[1000,1fff] [3000,3fff] [6000,6fff] [a000,afff]"},
    {"sorted by optimize, overlaps of other attributes kept",
     {{Step::add, {0x1000, 0x8fff}}, {Step::add_overlapping, {0x2000, 0x2fff, other}},
      {Step::add_overlapping, {0x4000, 0x4fff, other, Kern}}, {Step::optimize}},
     "[1000,8fff] [2000,2fff] [4000,4fff]"},
    {"sorted by optimize, one byte shared by entries of other attributes",
     {{Step::add, {0x1000, 0x1fff}}, {Step::add_overlapping, {0x1fff, 0x2fff, other, Kern}},
      {Step::optimize}},
     "[1000,1fff] [1fff,2fff]"},
    {"in order again after optimize, then entered into",
     {{Step::add, {0x1000, 0x1fff}}, {Step::add, {0x3000, 0x3fff}},
      {Step::add_overlapping, {0x1800, 0x2fff}}, {Step::optimize}, {Step::add, {0x6000, 0x6fff}},
      {Step::add, {0x4000, 0x4fff, other}}},
     "[1000,3fff] [4000,4fff] [6000,6fff]"},
    {"entered into while out of order",
     {{Step::add, {0x1000, 0x8fff}}, {Step::add_overlapping, {0x3000, 0x3fff}},
      {Step::add, {0xa000, 0xafff}}, {Step::add, {0x100, 0x7ff}}},
     "[100,7ff] [3000,3fff] [1000,8fff] [a000,afff]"},
  };

  auto index = [&](const Region* r) { return r ? static_cast<int>(r - list.begin()) : -1; };
  // The reference answer: a plain walk from a given entry to the end, with -1 if none holds.
  // Starting at the end itself gives -1 at once.
  auto walk = [&](const Region* from, auto holds) {
    for (const Region* p = from; p != list.end(); ++p)
      if (holds(*p))
        return index(p);
    return -1;
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      list.init(storage, storage + 300, "test");
      for (const Step& step : c.steps)
        switch (step.action)
          {
          case Step::add: list.add(step.entry.region()); break;
          case Step::add_overlapping: list.add(step.entry.region(), true); break;
          case Step::optimize: list.optimize(); break;
          case Step::remove_other: list.remove_named(other); break;
          case Step::cut: ASSERT_TRUE(list.sub(step.entry.region())); break;
          }
      // The searches are worth comparing only if the steps led to the intended state, so a
      // different layout ends the test.
      ASSERT_EQ(ranges(list), c.storage);

      // The answers of overlaps and contains can change only where a probe edge crosses the begin
      // or end of an entry. For 0x1000 to 0x1fff the values 0xfff, 0x1000, 0x1fff and 0x2000 cover
      // both sides, so pairs of such edges stand for all other probes.
      std::vector<unsigned long long> edges = {0, top};
      for (const Region& r : list)
        {
          edges.push_back(r.begin());
          edges.push_back(r.end());
          // Without the two guards, an entry at 0 or at the top would wrap round and add an edge
          // from the far end of the address space.
          if (r.begin() != 0)
            edges.push_back(r.begin() - 1);
          if (r.end() != top)
            edges.push_back(r.end() + 1);
        }
      for (unsigned long long first : edges)
        for (unsigned long long last : edges)
          {
            // The Region constructor would stop the loader on such a pair.
            if (first > last)
              continue;
            Region probe(first, last);
            SCOPED_TRACE("probe [" + hex(first) + "," + hex(last) + "]");
            auto overlapping = [&](const Region& r) { return r.overlaps(probe); };
            EXPECT_EQ(index(list.find(probe)), walk(list.begin(), overlapping));
            EXPECT_EQ(index(list.contains(probe)),
                      walk(list.begin(), [&](const Region& r) { return r.contains(probe); }));
            // Runs one step further than usual so that the end pointer is tried as a starting
            // point too; the search must then find nothing.
            for (Region* from = list.begin(); from != list.end() + 1; ++from)
              EXPECT_EQ(index(list.find(probe, from)), walk(from, overlapping))
                << "from " << index(from);
          }
    }
  EXPECT_EQ(console(), "");
}

// The entries start 0x3000 apart and take 0x1000 bytes, which leaves two whole pages free between
// neighbours. A full list first tries optimize, finds nothing to merge and panics on entry 301.
TEST_F(Region_lists, a_full_list_that_optimize_cannot_shrink_overflows)
{
  for (unsigned long long i = 1; i <= 300; ++i)
    list.add(Region::start_size(i * 0x3000, 0x1000, tag, Boot));
  ASSERT_EQ(list.end() - list.begin(), 300);

  EXPECT_EQ(panic_text([&] { list.add(Region::start_size(0x10000000, 0x1000, tag, Boot)); }),
            "Quillmark: add_nolimitcheck: Region overflow\r\n\r\n");
}

TEST_F(Region_lists, a_full_list_wins_slots_back_through_optimize)
{
  for (unsigned long long i = 1; i <= 299; ++i)
    list.add(Region::start_size(i * 0x3000, 0x1000, tag, Boot));
  // Begins right behind entry 299 with the same attributes: 0x381000 to 0x381fff is followed by
  // 0x382000 to 0x382fff. It takes slot 300, as add does not merge by itself.
  list.add(Region::start_size(299 * 0x3000 + 0x1000, 0x1000, tag, Boot));
  ASSERT_EQ(list.end() - list.begin(), 300);

  // No slot is free, so optimize merges the touching pair, leaving 299 entries, and the new one
  // becomes number 300.
  list.add(Region::start_size(0x10000000, 0x1000, tag, Boot));
  EXPECT_EQ(list.end() - list.begin(), 300);
  EXPECT_EQ(list.end()[-2].end(), 299 * 0x3000 + 0x1fffu);
  EXPECT_EQ(list.end()[-1].begin(), 0x10000000u);
  EXPECT_EQ(console(), "");
}

// The size limit bounds the sum of what is entered: of two 1 GiB regions with a limit of 512 MB,
// the first is cut to 0x1fffffff and the second finds no room left. The address limit is the first
// address not allowed, so a region beginning at 0x40000000 is dropped under a limit of 1 GiB.
TEST_F(Region_lists, limits_cut_and_drop_regions_with_one_line_each)
{
  const unsigned long long none = Region_list::no_limit;
  struct Case
  {
    const char* what;
    unsigned long long size_limit, address_limit;
    // In the case with both limits, the address limit cuts 320 MiB down to 64 MiB, which is below
    // the 128 MiB size limit, so one line is printed. Checking the size first would print a second
    // one.
    std::vector<Entry> added;
    const char* after;
    std::string lines;
  } cases[] = {
    {"512 MB of two 1 GiB",
     512ull << 20,
     none,
     {{0, 0x3fffffff}, {0x40000000, 0x7fffffff}},
     "[0,1fffffff]",
     "  Limiting 'test' region   [        0,  3fffffff] { 40000000} to   [        0,  1fffffff] "
     "{ 20000000} due to 512 MB size limit\r\n"
     "  Dropping 'test' region   [ 40000000,  7fffffff] { 40000000} due to 512 MB size limit\r\n"},
    {"no room at all",
     0,
     none,
     {{0x1000, 0x1fff}},
     "",
     "  Dropping 'test' region   [     1000,      1fff] {     1000} due to 0 MB size limit\r\n"},
    {"exactly the limit", 1ull << 20, none, {{0x100000, 0x1fffff}}, "[100000,1fffff]", ""},
    {"address limit",
     none,
     1ull << 30,
     {{0x30000000, 0x4fffffff}, {0x40000000, 0x40000fff}},
     "[30000000,3fffffff]",
     "  Limiting 'test' region   [ 30000000,  4fffffff] { 20000000} to   [ 30000000,  3fffffff] "
     "{ 10000000} due to 1024 MB address limit\r\n"
     "  Dropping 'test' region   [ 40000000,  40000fff] {     1000} due to 1024 MB address "
     "limit\r\n"},
    {"address cut before the size check",
     0x8000000,
     1ull << 30,
     {{0x3c000000, 0x4fffffff}},
     "[3c000000,3fffffff]",
     "  Limiting 'test' region   [ 3c000000,  4fffffff] { 14000000} to   [ 3c000000,  3fffffff] "
     "{  4000000} due to 1024 MB address limit\r\n"},
    {"a region reaching the top",
     none,
     none,
     {{0xfffffffffffff000, ~0ull}},
     "[fffffffffffff000,ffffffffffffffff]",
     ""},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      list.init(storage, storage + 300, "test", c.size_limit, c.address_limit);
      fill(c.added);
      EXPECT_EQ(ranges(list), c.after) << c.what;
      EXPECT_EQ(console(), c.lines) << c.what;
    }
}

// The result 0 means that nothing fits. Starting at the block's begin, a candidate is rounded up
// to the alignment, and when it hits an entry the search goes on behind that entry: after one
// ending at 0x2100 the next byte is 0x2101, which 12 alignment bits raise to 0x3000.
TEST_F(Region_lists, find_free_returns_the_lowest_aligned_fit_or_0)
{
  const unsigned long long top = ~0ull;
  struct Case
  {
    const char* what;
    std::vector<Entry> entries;
    Region block;
    unsigned long long size;
    // A count of bits: 12 asks for 4 KiB, 21 for 2 MiB, and 0 takes any byte.
    unsigned align_bits;
    // Near the top the sums can wrap. Rounding top - 0xff up to a page gives 0, and adding 0x2000
    // to top - 0xfff passes the end; both must be reported as no fit, not as a low address.
    unsigned long long found;
  } cases[] = {
    {"empty list", {}, Region(0x1001, 0xffff), 0x1000, 12, 0x2000},
    {"unaligned", {}, Region(0x1001, 0xffff), 0x1000, 0, 0x1001},
    {"skips a blocker", {{0x2000, 0x2fff}}, Region(0x1000, 0xffff), 0x1800, 12, 0x3000},
    {"aligned behind a blocker", {{0x1000, 0x2100}}, Region(0x1000, 0xffff), 0x10, 12, 0x3000},
    {"byte behind a blocker", {{0x1000, 0x2100}}, Region(0x1000, 0xffff), 0x10, 0, 0x2101},
    {"fits between", {{0x1000, 0x1fff}, {0x3000, 0x3fff}}, Region(0x1000, 0xffff), 0x1000, 12,
     0x2000},
    {"too big for the hole", {{0x1000, 0x1fff}, {0x3000, 0x3fff}}, Region(0x1000, 0xffff), 0x1001,
     12, 0x4000},
    {"passes the block end", {}, Region(0x1000, 0x1fff), 0x1001, 0, 0},
    {"exactly the block", {}, Region(0x1000, 0x1fff), 0x1000, 12, 0x1000},
    {"blocked to the end", {{0x1800, 0x1fff}}, Region(0x1000, 0x1fff), 0x1000, 12, 0},
    {"past the top", {}, Region(top - 0xfff, top), 0x2000, 0, 0},
    {"up to the top", {}, Region(top - 0xfff, top), 0x1000, 12, top - 0xfff},
    {"aligning past the top", {}, Region(top - 0xff, top), 0x10, 12, 0},
    {"blocker at the top", {{top - 0xfff, top - 1}}, Region(top - 0x1fff, top), 0x1001, 0, 0},
    {"2 MiB alignment", {{0x200000, 0x3fffff}}, Region(0x100000, 0x1ffffff), 0x1000, 21,
     0x400000},
  };
  for (const Case& c : cases)
    {
      list.init(storage, storage + 300, "test");
      fill(c.entries);
      EXPECT_EQ(list.find_free(c.block, c.size, c.align_bits), c.found) << c.what;
    }
}

TEST_F(Region_lists, find_free_of_size_0_is_a_failed_check)
{
  EXPECT_THROW(list.find_free(Region(0x1000, 0x1fff), 0, 0), Rebooted);
  // Searches for the condition alone, so the test does not depend on the place or signature in the
  // message.
  EXPECT_NE(assertion_line(console()).find("Assertion `size > 0' failed."), std::string::npos);
}

TEST_F(Region_lists, dump_prints_in_address_order_whatever_the_storage_order)
{
  fill({{0x1000, 0x5fff}, {0x8000, 0x8fff, other, Kern}});
  list.add(Region(0x2000, 0x2fff, nullptr, Root), true);
  list.add(Region(0x7000, 0x8fff, tag, Root, 7), true);
  // The order is checked before the dump, since the test proves nothing if storage is already in
  // address order.
  ASSERT_EQ(ranges(list), "[2000,2fff] [1000,5fff] [7000,8fff] [8000,8fff]");
  list.dump();
  EXPECT_EQ(console(), "Regions of list 'test'\r\n"
                       "    [     1000,      5fff] {     5000} Boot   tag\r\n"
                       "    [     2000,      2fff] {     1000} Root   \r\n"
                       "    [     7000,      8fff] {     2000} Root   tag\r\n"
                       "    [     8000,      8fff] {     1000} Kern   other\r\n");
}

TEST_F(Region_lists, dump_falls_back_to_storage_order_for_equal_begins)
{
  fill({{0x1000, 0x1fff}});
  list.add(Region(0x1000, 0x2fff, other, Root), true);
  // Each of these goes to the front, so of the two entries at 0x1000 the one added later stands
  // first.
  list.add(Region(0x800, 0xfff, other, Kern), true);
  ASSERT_EQ(ranges(list), "[800,fff] [1000,2fff] [1000,1fff]");
  list.dump();
  // The second entry at 0x1000 is never above the threshold, so the third line is slot 2.
  EXPECT_EQ(console(), "Regions of list 'test'\r\n"
                       "    [      800,       fff] {      800} Kern   other\r\n"
                       "    [     1000,      2fff] {     2000} Root   other\r\n"
                       "    [     1000,      1fff] {     1000} Boot   tag\r\n");
}

TEST_F(Region_lists, dump_after_a_begin_at_the_top_of_the_address_space_starts_over)
{
  fill({{0x1000, 0x1fff}});
  // Needs add_contents, because add does not enter a region of one byte.
  list.add_contents(Region(~0ull, ~0ull, other, Root), true);
  list.add(Region(0x1000, 0x17ff, other, Kern), true);
  // Three entries give three lines. After the top entry the search for the next begin restarts at
  // 0, so the third line repeats the first and the entry 0x1000 to 0x1fff is not shown.
  ASSERT_EQ(ranges(list), "[1000,17ff] [1000,1fff] [ffffffffffffffff,ffffffffffffffff]");
  list.dump();
  // The threshold passes the top entry's begin round to 0, so the lowest entry comes again.
  EXPECT_EQ(console(), "Regions of list 'test'\r\n"
                       "    [     1000,      17ff] {      800} Kern   other\r\n"
                       "    [ffffffffffffffff, ffffffffffffffff] {        1} Root   other\r\n"
                       "    [     1000,      17ff] {      800} Kern   other\r\n");
}

TEST_F(Region_lists, an_empty_list_dumps_its_title)
{
  list.dump();
  EXPECT_EQ(console(), "Regions of list 'test'\r\n");
}

} // namespace
