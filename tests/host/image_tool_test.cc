#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_tool.h"
#include "temp_dir.h"

namespace {

std::vector<unsigned char> read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Image_tool : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(read_file(target_loader("noboard")).empty())
      << target_loader("noboard") << " is missing: build the target first";
    dir.write("kernel.bin", "\x7f" "ELF kernel");
    dir.write("empty.bin", "");
  }

  Tool_result build(const std::string& manifest, std::vector<std::string> extra = {})
  {
    dir.write("m.txt", manifest);
    std::vector<std::string> args = {"build", dir.path("m.txt"), "-o", dir.path("out.efi")};
    if (extra.empty())
      extra = {"--board", "noboard"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_image_tool(args, dir.path(""));
  }

  Temp_dir dir;
};

std::string many_modules(unsigned n)
{
  std::string m;
  for (unsigned i = 0; i < n; ++i)
    m += "module kernel.bin\n";
  return m;
}

} // namespace

TEST_F(Image_tool, bad_manifests_name_file_and_line_and_leave_no_output)
{
  struct Case
  {
    std::string manifest;
    std::string message;
  } cases[] = {
    {"kernel kernel.bin\nboot kernel.bin\n", "m.txt:2: unknown statement 'boot'"},
    {"# first\n\nattr nodes 0\nkernel kernel.bin\n", "m.txt:3: 'attr' before any module"},
    {"kernel kernel.bin\nveltor missing.bin\n", "m.txt:2: cannot read '"},
    {"roottask empty.bin\n", "m.txt:1: '"},
    {"cmdline -wait\nkernel kernel.bin\ncmdline -noserial\n", "m.txt:3: a second 'cmdline'"},
    {"kernel\n", "m.txt:1: module without a file"},
    {"kernel kernel.bin\nattr\n", "m.txt:2: attribute without a key"},
    {many_modules(257), "m.txt:257: more than 256 modules"},
  };
  for (const Case& c : cases)
    {
      Tool_result r = build(c.manifest);
      EXPECT_EQ(r.status, 1) << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty.bin", "kernel.bin", "m.txt"})) << c.message;
    }
  EXPECT_NE(build("roottask empty.bin\n").err.find("empty.bin' is empty"), std::string::npos);
}

TEST_F(Image_tool, refuses_loaders_without_exactly_one_image_info_record)
{
  std::string loader = as_text(read_file(target_loader("noboard")));
  const std::string magic("<< Quov Quillmark Image Info >>", 32);
  std::size_t at = loader.find(magic);
  ASSERT_NE(at, std::string::npos);

  std::string without = loader;
  without[at] = 'x';
  struct Case
  {
    std::string loader;
    std::string message;
  } cases[] = {
    {without, "no image-info record"},
    {loader + magic, "occurs more than once"},
  };
  for (const Case& c : cases)
    {
      dir.write("loader.efi", c.loader);
      Tool_result r = build("kernel kernel.bin\n",
                            {"--loader", dir.path("loader.efi"), "--loader-elf", target_loader_elf("noboard")});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(dir.exists("out.efi"));
    }
}

TEST_F(Image_tool, refuses_a_loader_that_already_carries_an_image)
{
  ASSERT_EQ(build("kernel kernel.bin\n").status, 0);
  Tool_result r = build("kernel kernel.bin\n", {"--loader", dir.path("out.efi"), "--loader-elf",
                                                target_loader_elf("noboard")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already carries a boot image"), std::string::npos) << r.err;
}

TEST_F(Image_tool, usage_errors)
{
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
         {}, {"pack"}, {"build", dir.path("m.txt")}, {"build", "-o"}, {"list"}, {"list", "a", "b"}})
    {
      Tool_result r = run_image_tool(args, dir.path(""));
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.rfind("usage: quillmark-image", 0), 0u);
    }
}
