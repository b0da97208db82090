#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest.h"
#include "modules/boot_image_layout.h"

namespace {

// Every file the manifests below name is 7 bytes long, except "missing", which cannot be read.
Input_check sizes(const std::string& path)
{
  if (path.find("missing") != std::string::npos)
    return {0, "cannot read '" + path + "': No such file or directory"};
  return {7, ""};
}

Manifest read(const std::string& text)
{
  return read_manifest_text(text, "dir/m.txt", sizes);
}

// The message of the refusal, or "" if the text is accepted. The reading that does not throw
// tells the same message, and keeps nothing of a refused manifest.
std::string refusal(const std::string& text)
{
  std::string thrown;
  try
    {
      read(text);
    }
  catch (const Manifest_error& e)
    {
      thrown = e.what();
    }
  Manifest_reading reading = try_read_manifest_text(text, "dir/m.txt", sizes);
  EXPECT_EQ(reading.refusal, thrown) << text;
  if (!thrown.empty())
    {
      EXPECT_TRUE(reading.manifest.files.empty()) << text;
      EXPECT_TRUE(reading.manifest.plan.modules.empty()) << text;
      EXPECT_EQ(reading.manifest.plan.cmdline, "") << text;
    }
  return thrown;
}

} // namespace

// How a line is cut into its statement's words: blanks (space, tab, carriage return) around and
// between them, a comment from '#' on, lines ended by '\n' with or without one at the end.
TEST(Manifest_reader, words_blanks_comments_and_line_ends)
{
  Manifest m = read("  cmdline \t -wait  -x\t\r\n"
                    "# a comment\n"
                    "\r\n"
                    "\t\n"
                    "kernel\tk.elf  -a  -b # the kernel\r\n"
                    "attr nodes   0:1 \r\n"
                    "attr\treloc\n"
                    "imageattr v 1 2#\n"
                    "module /abs/x.bin\r\n"
                    "name\t shown \r\n"
                    "roottask r.elf");
  EXPECT_EQ(m.plan.cmdline, "-wait  -x");
  EXPECT_EQ(m.cmdline_line, 1u);
  ASSERT_EQ(m.plan.modules.size(), 3u);
  EXPECT_EQ(m.plan.modules[0].type, Mod_type_kernel);
  EXPECT_EQ(m.plan.modules[0].name, "k.elf");
  EXPECT_EQ(m.plan.modules[0].cmdline, "k.elf -a  -b");
  EXPECT_EQ(m.plan.modules[0].attributes, (std::vector<Attribute>{{"nodes", "0:1"}, {"reloc", ""}}));
  EXPECT_EQ(m.plan.attributes, (std::vector<Attribute>{{"v", "1 2"}}));
  EXPECT_EQ(m.plan.modules[1].name, "shown");
  EXPECT_EQ(m.plan.modules[1].cmdline, "shown");
  EXPECT_EQ(m.plan.modules[2].cmdline, "r.elf");

  ASSERT_EQ(m.files.size(), 3u);
  EXPECT_EQ(m.files[0].path, "dir/k.elf");
  EXPECT_EQ(m.files[0].line, 5u);
  EXPECT_EQ(m.files[0].args, "-a  -b");
  EXPECT_EQ(m.files[0].attribute_lines, (std::vector<unsigned>{6, 7}));
  EXPECT_EQ(m.files[0].size, 7u);
  EXPECT_EQ(m.files[1].path, "/abs/x.bin");
  EXPECT_EQ(m.files[1].name_line, 10u);
  // The last line has no '\n' and still counts.
  EXPECT_EQ(m.files[2].line, 11u);
}

// Each refusal names the line it is about, counted as above.
TEST(Manifest_reader, refusals_name_the_line)
{
  struct Case
  {
    std::string text;
    std::string message;
  } cases[] = {
    {"", "dir/m.txt: no 'kernel': the loader needs exactly one"},
    {"\n\n# nothing\n", "dir/m.txt: no 'kernel': the loader needs exactly one"},
    {"kernel k\n\n\n  bogus thing\n", "dir/m.txt:4: unknown statement 'bogus'"},
    {"kernel k\r\nkernel\t\r\n", "dir/m.txt:2: module without a file"},
    {"kernel k\nattr # no key\n", "dir/m.txt:2: attribute without a key"},
    {std::string("kernel k\n#\0\n", 12), "dir/m.txt:2: a NUL byte in the line"},
    {"kernel k\nname a b\n",
     "dir/m.txt:2: 'name' takes one word: the module's name is the first word of its command line"},
    {"kernel k\nmodule missing.bin\n", "dir/m.txt:2: cannot read 'dir/missing.bin': No such file or directory"},
    {"kernel k\ncmdline a\ncmdline b", "dir/m.txt:3: a second 'cmdline' (the first is on line 2)"},
    {"kernel k # accepted\n", ""},
    // Blanks are space, tab and carriage return only: other white space is part of a word.
    {"kernel k\n\v\n", "dir/m.txt:2: unknown statement '\v'"},
    {"kernel\vk\n", "dir/m.txt:1: unknown statement 'kernel\vk'"},
    {"kernel k\nname \t\r a\f\xa0" "b\x85\r\t \n", ""},
    {"kernel k\nname a\rb\n",
     "dir/m.txt:2: 'name' takes one word: the module's name is the first word of its command line"},
    // The first refusal is the one told: neither a later line's nor the missing kernel's.
    {"cmdline a\nattr x\nbogus\n", "dir/m.txt:2: 'attr' before any module"},
    {"kernel k\nattr\nattr nodes 0\nbogus\n", "dir/m.txt:2: attribute without a key"},
    {"imageattr\nimageattr board b\n", "dir/m.txt:1: attribute without a key"},
    {"kernel k\nmodule missing.bin\nkernel k2\n", "dir/m.txt:2: cannot read 'dir/missing.bin': No such file or directory"},
    {"kernel k\nname\nname a b\n",
     "dir/m.txt:2: 'name' takes one word: the module's name is the first word of its command line"},
    {std::string("module missing.bin\0\n", 20), "dir/m.txt:1: a NUL byte in the line"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(c.text), c.message) << c.text;
}
