/*
 * Holds the loader's option table to two promises. The README's list is rebuilt from the table as
 * one block of text and searched for whole, and each usage string is compared with the name of its
 * option.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "util/loader_options.h"

namespace {

// The README's list as the table gives it: usage in a column of 19, then what the option does.
std::string listed_options()
{
  std::string block;
  for (const Loader_option& option : loader_options)
    {
      std::string usage = option.usage;
      // A usage of 5 characters gets 14 blanks; one of 19 or more gets a single blank, as the
      // unsigned subtraction would give 0 or wrap round.
      block += "    " + usage + std::string(usage.size() < 19 ? 19 - usage.size() : 1, ' ') + option.sets + "\n";
    }
  return block;
}

} // namespace

TEST(Loader_options, the_readme_lists_every_option_as_the_table_has_it)
{
  std::ifstream in(QM_README);
  ASSERT_TRUE(in) << QM_README;
  std::stringstream readme;
  readme << in.rdbuf();
  // The sentence before the list and the empty line after it are searched for too, so a surplus
  // README entry at either end fails as well.
  EXPECT_NE(readme.str().find("takes\nthese options; other words are ignored:\n\n" + listed_options() + "\n"),
            std::string::npos)
    << "the README's option list should read:\n"
    << listed_options();
}

TEST(Loader_options, each_usage_begins_with_the_name_the_parsers_look_up)
{
  for (const Loader_option& option : loader_options)
    {
      EXPECT_EQ(std::strncmp(option.usage, option.name, std::strlen(option.name)), 0) << option.name;
      // Checked in both directions: a flag's usage is its bare name, and an option of another kind
      // must have more behind the name.
      EXPECT_EQ(option.kind == Loader_option_kind::flag, std::strcmp(option.usage, option.name) == 0)
        << option.name;
    }
}
