/*
 * Checks the command-line searches against tables of lines and against each other. find_option()
 * is tested first, with fixed offsets; it then serves as the reference for find_options(), which
 * looks for several options in one call, and for Loader_cmdline, which answers for the loader's
 * own options. find_first_occurrences() follows other rules and has its own table.
 */
#include <gtest/gtest.h>

#include "util/cmdline.h"
#include "util/loader_cmdline.h"

// What follows the match is not looked at: -wait is found in -waiting, so a caller that needs the
// whole word must check the next character. In --wait the second dash has a dash before it, which
// is neither the start nor white space.
TEST(Find_option, finds_only_occurrences_at_the_start_or_after_white_space)
{
  struct Case
  {
    const char* cmdline;
    const char* option;
    long expected; // offset of the match, -1 for none
  } cases[] = {
    {"-wait", "-wait", 0},
    {"x -wait", "-wait", 2},
    {"x\t-wait", "-wait", 2},
    {"x\n-wait", "-wait", 2},
    {"x\v-wait", "-wait", 2},
    {"x\f-wait", "-wait", 2},
    {"x\r-wait", "-wait", 2},
    {"x-wait", "-wait", -1},
    {"x -wai", "-wait", -1},
    {"-waiting", "-wait", 0},
    {"a-wait -wait", "-wait", 7},
    {"--wait", "-wait", -1},
    {"", "-wait", -1},
    {"-mem=1M@0 -mem=2M@4M", "-mem=", 0},
  };
  for (const Case& c : cases)
    {
      const char* found = find_option(c.cmdline, c.option);
      EXPECT_EQ(found ? found - c.cmdline : -1, c.expected) << '"' << c.cmdline << '"';
    }
}

TEST(Find_option, a_null_start_finds_nothing)
{
  EXPECT_EQ(find_option(nullptr, "-wait"), nullptr);
}

TEST(Find_option, a_later_search_start_counts_as_the_start)
{
  const char cmdline[] = "-mem=1M@0 -mem=2M@4M";
  const char* first = find_option(cmdline, "-mem=");
  // The next search starts just behind "-mem=": its first character is not preceded by blank.
  EXPECT_EQ(find_option(first + 5, "-mem="), cmdline + 10);
  // Nothing in front of the given start is looked at: from offset 11, mem= matches although a dash
  // precedes it.
  EXPECT_EQ(find_option(cmdline + 11, "mem="), cmdline + 11);
}

// Lines whose options overlap in their first characters, repeat, sit inside words or behind
// each kind of white space: one walk must find what a search per option finds.
static const char* const option_lines[] = {
  "",
  "-",
  "a -",
  "-m",
  "-mem=1M@0 -maxmem=4 -modaddr 0x1000 -mem=2M@4M",
  "x-wait -wait",
  "--noserial -noserial",
  "\t-noverify\v-wait\r-presetmem=1",
  "\n-noserial\f-mem=",
  "-waitfor -wai",
  "-mem -mem= -maxmem -maxmem=",
  "-modaddr-mem=1@2 -mem=-mem= -modaddr",
  "-maxmem=1-mem=2@0 x-maxmem=5 -maxmem=6",
  "-presetmem -presetmem=0x55",
  "noserial -noserial=1 -noverify",
};

TEST(Find_options, finds_what_a_search_per_option_finds)
{
  // -m is a prefix of -mem= and of -maxmem=, so one position in the line can be the answer for two
  // options at once.
  const char* const options[] = {"-mem=", "-maxmem=", "-modaddr", "-wait", "-noserial",
                                 "-noverify", "-presetmem=", "-m"};
  constexpr unsigned count = sizeof options / sizeof *options;
  for (const char* line : option_lines)
    {
      const char* found[count];
      find_options(line, options, count, found);
      for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(found[i], find_option(line, options[i])) << '"' << line << "\" " << options[i];
    }
}

TEST(Find_options, the_same_option_twice_is_found_twice_and_a_null_line_holds_none)
{
  const char* const options[] = {"-wait", "-mem=", "-wait"};
  const char line[] = "-mem=1@0 x -waiting";
  const char* found[3];
  find_options(line, options, 3, found);
  EXPECT_EQ(found[0], line + 11);
  EXPECT_EQ(found[1], line);
  EXPECT_EQ(found[2], line + 11);

  // `found` still holds the pointers of the first search, so the check below passes only if null
  // is written over them.
  find_options(nullptr, options, 3, found);
  for (const char* f : found)
    EXPECT_EQ(f, nullptr);
}

TEST(Loader_cmdline, holds_each_loader_options_first_occurrence)
{
  for (const char* line : option_lines)
    {
      const Loader_cmdline cmdline(line);
      // Here and from find() come pointers into the caller's own line, so the line has to outlive
      // their use.
      EXPECT_EQ(cmdline.line(), line);
      for (const Loader_option& option : loader_options)
        EXPECT_EQ(cmdline.find(option.name), find_option(line, option.name))
          << '"' << line << "\" " << option.name;
    }
  const Loader_cmdline none(nullptr);
  for (const Loader_option& option : loader_options)
    EXPECT_EQ(none.find(option.name), nullptr) << option.name;
}

// White space has no special meaning here; a text that needs a blank in front carries it itself.
// The results are ends, not starts: in "k -escape -esc" the text " -esc" is first met inside "
// -escape" and ends at 6, while " -escape" ends at 9.
TEST(Find_first_occurrences, finds_each_texts_first_occurrence_anywhere)
{
  const char* const texts[] = {" -esc", "-com", " -escape", "-x"};
  struct Case
  {
    const char* line;
    long ends[4]; // where each text's first occurrence ends, -1 for none
  } cases[] = {
    {"", {-1, -1, -1, -1}},
    {"-esc-com", {-1, 8, -1, -1}},
    {"k -escape -esc", {6, -1, 9, -1}},
    {"k\t-esc -comx-com", {-1, 11, -1, -1}},
    {"--x -x", {-1, -1, -1, 3}},
    {"a-x  -esc", {9, -1, -1, 3}},
  };
  for (const Case& c : cases)
    {
      const char* ends[4];
      find_first_occurrences(c.line, texts, 4, ends);
      for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(ends[i] ? ends[i] - c.line : -1, c.ends[i]) << '"' << c.line << "\" " << texts[i];
    }
}
