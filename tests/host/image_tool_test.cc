#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "image_tool.h"
#include "temp_dir.h"
#include "util/le_bytes.h"

namespace {

std::vector<unsigned char> read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A little-endian ELF file without segments, of the class and for the machine given.
std::string elf_file(unsigned char elf_class, Elf64_Half machine)
{
  Elf_writer w;
  w.header.e_ident[EI_CLASS] = elf_class;
  w.header.e_machine = machine;
  return as_text(w.bytes());
}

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

  Tool_result run(const std::vector<std::string>& args) { return run_image_tool(args, dir.path("")); }

  Tool_result build(const std::string& manifest, std::vector<std::string> extra = {})
  {
    dir.write("m.txt", manifest);
    std::vector<std::string> args = {"build", dir.path("m.txt"), "-o", dir.path("out.efi")};
    if (extra.empty())
      extra = {"--board", "noboard"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  // A file of `size` bytes that takes no room on the disk.
  void sparse(const std::string& name, unsigned long long size)
  {
    dir.write(name, "");
    ASSERT_EQ(truncate(dir.path(name).c_str(), static_cast<off_t>(size)), 0);
  }

  Temp_dir dir;
};

std::string many_modules(unsigned n)
{
  std::string m = "kernel kernel.bin\n";
  for (unsigned i = 1; i < n; ++i)
    m += "module kernel.bin\n";
  return m;
}

} // namespace

// What the loader would refuse at boot, what the format cannot hold and inputs that are no
// files: each refused with the manifest's file and line (and the system's reason where there
// is one), before anything is written.
TEST_F(Image_tool, misuse_is_refused_with_file_and_line_and_leaves_no_output)
{
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
  sparse("huge.bin", 0x100000001ull);
  sparse("big.bin", 0xc0000000ull);
  struct Case
  {
    std::string manifest;
    std::string message;
  } cases[] = {
    {"kernel kernel.bin\nboot kernel.bin\n", "m.txt:2: unknown statement 'boot'"},
    {"# first\n\nattr nodes 0\nkernel kernel.bin\n", "m.txt:3: 'attr' before any module"},
    {"kernel kernel.bin\nveltor missing.bin\n", "m.txt:2: cannot read '" + dir.path("missing.bin") +
                                                  "': No such file or directory"},
    {"kernel kernel.bin\nroottask empty.bin\n", "m.txt:2: '" + dir.path("empty.bin") +
                                                  "' is empty; the loader refuses empty modules"},
    {"cmdline -wait\nkernel kernel.bin\ncmdline -noserial\n", "m.txt:3: a second 'cmdline' (the first is on line 1)"},
    {"kernel\n", "m.txt:1: module without a file"},
    {"kernel kernel.bin\nattr\n", "m.txt:2: attribute without a key"},
    {"module kernel.bin\n", "m.txt: no 'kernel': the loader needs exactly one"},
    {"kernel kernel.bin\nmodule kernel.bin\nkernel kernel.bin\n",
     "m.txt:3: a second 'kernel' (the first is on line 1): the loader takes exactly one"},
    {many_modules(129), "m.txt:129: more than 128 modules: the loader's module information block holds 128"},
    {"kernel kernel.bin\nmodule huge.bin\n", "m.txt:2: '" + dir.path("huge.bin") +
                                               "' is 4294967297 bytes; a module holds at most 4294967295"},
    {"kernel kernel.bin\nmodule big.bin\nmodule big.bin\n", "the boot image is too large: a PE file addresses at most 4 GiB"},
    {"kernel kernel.bin\nmodule folder\n", "m.txt:2: cannot read '" + dir.path("folder") + "': it is a directory"},
    {"kernel kernel.bin\nmodule fifo\n", "m.txt:2: cannot read '" + dir.path("fifo") + "': it is a FIFO"},
    {"kernel kernel.bin\nmodule /dev/zero\n", "m.txt:2: cannot read '/dev/zero': it is a character device"},
    {std::string("kernel kernel.bin\nmodule kernel.bin") + '\0' + "x\n", "m.txt:2: a NUL byte in the line"},
  };
  for (const Case& c : cases)
    {
      dir.write("m.txt", c.manifest);
      std::vector<std::string> before = dir.entries();
      Tool_result r = build(c.manifest);
      EXPECT_EQ(r.status, 1) << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(dir.entries(), before) << c.message;
    }

  // The manifest itself is no file.
  Tool_result r = run({"build", dir.path("folder"), "-o", dir.path("out.efi"), "--board", "noboard"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read '" + dir.path("folder") + "': it is a directory"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.efi"));

  // What only the loader's own refusals need: --force builds it.
  for (const std::string& manifest : std::vector<std::string>{"module kernel.bin\n", "kernel kernel.bin\nkernel kernel.bin\n",
                                                               many_modules(129), "kernel empty.bin\n"})
    {
      Tool_result forced = build(manifest, {"--board", "noboard", "--force"});
      EXPECT_EQ(forced.status, 0) << forced.err;
    }
}

// The output: never an input; a link is written through to its target, a device or a FIFO
// directly, an existing image replaced only once the new one is complete.
TEST_F(Image_tool, the_output_never_harms_the_users_files)
{
  const std::string manifest = "kernel kernel.bin\n";
  ASSERT_EQ(build(manifest).status, 0);
  const std::vector<unsigned char> image = dir.read("out.efi");
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("kernel.bin", dir.path("link-to-kernel").c_str()), 0);
  ASSERT_EQ(symlink("nothing.efi", dir.path("dangling").c_str()), 0);

  struct Case
  {
    std::string output;
    int status;
    std::string message;
  } cases[] = {
    {dir.path("kernel.bin"), 1, "the output '" + dir.path("kernel.bin") + "' is the input '" + dir.path("kernel.bin")},
    {dir.path("link-to-kernel"), 1, "is the input '" + dir.path("kernel.bin")},
    {dir.path("m.txt"), 1, "the output '" + dir.path("m.txt") + "' is the input"},
    {dir.path("folder"), 1, "cannot write '" + dir.path("folder") + "': it is a directory"},
    {dir.path("dangling"), 1, "cannot write '" + dir.path("dangling") + "': a symbolic link to a file that does not exist"},
    {"/dev/full", 1, "cannot write '/dev/full': No space left on device"},
    {"/dev/null", 0, ""},
  };
  for (const Case& c : cases)
    {
      std::vector<std::string> before = dir.entries();
      Tool_result r = run({"build", dir.path("m.txt"), "-o", c.output, "--board", "noboard"});
      EXPECT_EQ(r.status, c.status) << c.output << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(dir.entries(), before) << c.output;
    }
  EXPECT_EQ(as_text(dir.read("kernel.bin")), "\x7f" "ELF kernel");
  EXPECT_EQ(as_text(dir.read("m.txt")), manifest);

  // Through a link: the link stays, its target becomes the image.
  dir.write("old.efi", "an old image");
  ASSERT_EQ(symlink("old.efi", dir.path("current.efi").c_str()), 0);
  ASSERT_EQ(run({"build", dir.path("m.txt"), "-o", dir.path("current.efi"), "--board", "noboard"}).status, 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.path("current.efi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(dir.read("old.efi") == image);

  // A failed build leaves the old image as it was.
  dir.write("m.txt", "kernel missing.bin\n");
  EXPECT_EQ(run({"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--board", "noboard"}).status, 1);
  EXPECT_TRUE(dir.read("out.efi") == image);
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

TEST_F(Image_tool, refuses_a_loader_that_already_carries_an_image_or_is_signed)
{
  ASSERT_EQ(build("kernel kernel.bin\n").status, 0);
  const std::vector<unsigned char> image = dir.read("out.efi");
  Tool_result r = build("kernel kernel.bin\n", {"--loader", dir.path("out.efi"), "--loader-elf",
                                                target_loader_elf("noboard")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already carries a boot image"), std::string::npos) << r.err;

  // A certificate table in the optional header's directory 4, as a signing tool leaves it.
  std::string loader = as_text(read_file(target_loader("noboard")));
  std::size_t certificates = load_le<std::uint32_t>(&loader[0x3c]) + 24 + 144;
  store_le<std::uint32_t>(&loader[certificates], static_cast<std::uint32_t>(loader.size()));
  store_le<std::uint32_t>(&loader[certificates + 4], 0x400);
  dir.write("signed.efi", loader);
  r = build("kernel kernel.bin\n", {"--loader", dir.path("signed.efi"), "--loader-elf", target_loader_elf("noboard")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the loader is signed, and adding the boot image would break its signature: build the "
                       "image from the unsigned loader, then sign the image"),
            std::string::npos)
    << r.err;
  EXPECT_TRUE(dir.read("out.efi") == image);
}

TEST_F(Image_tool, command_lines)
{
  dir.write("m.txt", "kernel kernel.bin\n");
  struct Case
  {
    std::vector<std::string> args;
    int status;
    std::string out; // the start of standard output
    std::string err; // a part of standard error
  } cases[] = {
    {{"--help"}, 0, "usage: quillmark-image COMMAND", ""},
    {{"-h"}, 0, "usage: quillmark-image COMMAND", ""},
    {{"--version"}, 0, "quillmark-image Build: #", ""},
    {{"build", "--help"}, 0, "usage: quillmark-image build MANIFEST", ""},
    {{"list", "--help"}, 0, "usage: quillmark-image list [--json] IMAGE.efi", ""},
    {{"check", "-h"}, 0, "usage: quillmark-image check MANIFEST", ""},
    {{}, 2, "", "quillmark-image: no command (see 'quillmark-image --help')"},
    {{"pack"}, 2, "", "unknown command 'pack' (see 'quillmark-image --help')"},
    {{"--frobnicate"}, 2, "", "unknown option '--frobnicate' (see"},
    {{"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--fast"}, 2, "", "unknown option '--fast' for 'build'"},
    {{"list", "--long", "x.efi"}, 2, "", "unknown option '--long' for 'list'"},
    {{"build", dir.path("m.txt")}, 2, "", "'build' needs '-o OUT.efi'"},
    {{"build", "-o"}, 2, "", "'-o' needs a value"},
    {{"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--board", "nosuch"}, 2, "",
     "unknown board 'nosuch'; the boards are: "},
    {{"list"}, 2, "", "'list' needs an IMAGE"},
    {{"list", "a", "b"}, 2, "", "'list' takes one IMAGE"},
    {{"check"}, 2, "", "'check' needs a MANIFEST"},
    {{"pcr", "--help"}, 0, "usage: quillmark-image pcr [--bank sha256]", ""},
    {{"pcr"}, 2, "", "'pcr' needs an IMAGE"},
    {{"pcr", "--bank", "sha1", "x.efi"}, 2, "", "'--bank sha1': the prediction knows the bank sha256 only"},
    {{"pcr", "--initial", "12ab", "x.efi"}, 2, "", "'--initial': '12ab' is not 64 hexadecimal digits"},
    {{"pcr", "--initial", std::string(63, '0') + "g", "x.efi"}, 2, "", "is not 64 hexadecimal digits"},
  };
  for (const Case& c : cases)
    {
      Tool_result r = run(c.args);
      std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : "");
      EXPECT_EQ(r.status, c.status) << what;
      EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << what << ": " << r.out;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
      if (c.status == 0)
        {
          EXPECT_EQ(r.err, "") << what;
        }
    }
  EXPECT_NE(run({"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--board", "nosuch"}).err.find("noboard"),
            std::string::npos);
  EXPECT_FALSE(dir.exists("out.efi"));
}

TEST_F(Image_tool, list_says_what_a_file_is_when_it_is_no_image)
{
  dir.write("notes.txt", "not an image at all, just some words\n");
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  struct Case
  {
    std::string file;
    std::string message;
  } cases[] = {
    {dir.path("missing.efi"), "cannot read '" + dir.path("missing.efi") + "': No such file or directory"},
    {dir.path("folder"), "cannot read '" + dir.path("folder") + "': it is a directory"},
    {dir.path("notes.txt"), "'" + dir.path("notes.txt") + "' is not a loader image with a boot image: not a PE file"},
    {target_loader("noboard"), "is not a loader image with a boot image: a loader without a boot image"},
  };
  for (const Case& c : cases)
    {
      Tool_result r = run({"list", c.file});
      EXPECT_EQ(r.status, 1) << c.file;
      EXPECT_EQ(r.out, "") << c.file;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(Image_tool, check_reports_each_finding_with_its_line)
{
  dir.write("k.elf", elf_file(ELFCLASS64, EM_AARCH64));
  dir.write("k32.elf", elf_file(ELFCLASS32, EM_AARCH64));
  dir.write("x86.elf", elf_file(ELFCLASS64, EM_X86_64));
  dir.write("notes.txt", std::string(64, 'n'));
  struct Case
  {
    std::string manifest;
    int status;
    std::string out;
  } cases[] = {
    {"cmdline -modaddr 0x2000000 -mem=64M -wait\nkernel k.elf\nveltor k.elf\nmodule empty.bin.txt\n", 1,
     "m.txt:4: cannot read '"},
    {"cmdline -modaddr 0x2000000 -mem=64M -wait\nkernel k.elf\nveltor k.elf\nmodule kernel.bin\nattr nodes 0\n", 0,
     "m.txt: ok, 3 modules\n"},
    {"kernel notes.txt\n", 1, "m.txt:1: '" + dir.path("notes.txt") + "' is not an ELF file"},
    {"kernel k.elf\nroottask k32.elf\n", 1, "m.txt:2: '" + dir.path("k32.elf") +
                                              "' is not an AArch64 ELF64 little-endian file; the loader loads the "
                                              "roottask as an AArch64 ELF program"},
    {"kernel x86.elf\n", 1, "not an AArch64 ELF64 little-endian file"},
    {"kernel k.elf\nattr speed fast\n", 0,
     "m.txt:2: warning: the loader ignores the attribute 'speed' (it reads 'nodes' and 'reloc')\n"},
    {"# options\ncmdline -wait -fast -noverify -presetmem=0xff\nkernel k.elf\n", 0,
     "m.txt:2: warning: the loader does not know the option '-fast'\n"},
    {"module k.elf\n", 1, "m.txt: no 'kernel'"},
  };
  for (const Case& c : cases)
    {
      dir.write("m.txt", c.manifest);
      Tool_result r = run({"check", dir.path("m.txt")});
      EXPECT_EQ(r.status, c.status) << c.manifest;
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.manifest << r.out;
    }
}
