#include <gtest/gtest.h>

#include "util/cmdline.h"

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
  EXPECT_EQ(find_option(cmdline + 11, "mem="), cmdline + 11);
}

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
