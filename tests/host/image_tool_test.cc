/*
 * Runs the boot image tool's commands against small files in a scratch directory and checks exit
 * status, output text and the files left behind. The fixture lays out a tiny kernel and an empty
 * file; a test then writes a manifest `m.txt`, runs the tool through `run` or `build`, and
 * compares status, standard output and standard error with a table of cases. Messages are mostly
 * matched as substrings, so a row needs to give only the telling part. Tests that look for
 * `out.efi` afterwards depend on what earlier steps of the same test left there, so the order of
 * steps within a test matters. The target's loader has to be built before these tests can run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "image_tool.h"
#include "temp_dir.h"
#include "test_kernel.h"
#include "util/le_bytes.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error: the iterator of a stream that
// failed to open equals the end iterator at once. `SetUp` relies on this to notice a missing
// loader.
std::vector<unsigned char> file_bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies by range, so NUL bytes in an ELF or PE file survive; going through a C string would cut
// the file at the first one.
std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A little-endian ELF file without segments, of the class and for the machine given.
std::string elf_file(unsigned char elf_class, Elf64_Half machine)
{
  // Only the class and the machine differ from the writer's defaults, so a test can make exactly
  // one of them wrong: ELFCLASS32 with EM_AARCH64, or ELFCLASS64 with EM_X86_64.
  Elf_writer w;
  w.header.e_ident[EI_CLASS] = elf_class;
  w.header.e_machine = machine;
  return as_text(w.bytes());
}

// A kernel the loader can start: AArch64, with its KIP and options record for node 0.
const std::string kernel_elf = as_text(test_kernel(0x200000).bytes());

// GoogleTest constructs a new fixture object for each test, so `dir` and the files in it are not
// shared between tests, and a test may overwrite `kernel.bin` or `m.txt` freely.
class Image_tool : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in `SetUp` keeps the test body from running, so a missing loader shows up as
    // this one message instead of a row of puzzling mismatches.
    ASSERT_FALSE(file_bytes(target_loader("noboard")).empty())
      << target_loader("noboard") << " is missing: build the target first";
    dir.write("kernel.bin", kernel_elf);
    dir.write("empty.bin", "");
  }

  Tool_result run(const std::vector<std::string>& args) { return run_image_tool(args, dir.path("")); }

  // Overwrites `m.txt` with the manifest and builds to `out.efi`, which is not removed first: a
  // test that checks for its absence must make sure no earlier build left one.
  Tool_result build(const std::string& manifest, std::vector<std::string> extra = {})
  {
    dir.write("m.txt", manifest);
    std::vector<std::string> args = {"build", dir.path("m.txt"), "-o", dir.path("out.efi")};
    // The default board is used only when `extra` is empty; otherwise `extra` replaces it
    // entirely. So a caller that adds `--force` has to repeat `--board noboard`, while one that
    // passes `--loader` and `--loader-elf` gets no board option.
    if (extra.empty())
      extra = {"--board", "noboard"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  // A file of `size` bytes that takes no room on the disk.
  void sparse(const std::string& name, unsigned long long size)
  {
    // The file has to exist first, because `truncate` by path does not create one. Growing it then
    // leaves a hole that reads as zeros.
    dir.write(name, "");
    // This assertion returns from the helper only, not from the test that called it; the test goes
    // on and is marked as failed.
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

// What the loader would refuse at boot, what the format cannot hold and inputs that are no
// files: each refused with the manifest's file and line (and the system's reason where there
// is one), before anything is written.
TEST_F(Image_tool, misuse_is_refused_with_file_and_line_and_leaves_no_output)
{
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  // A plain open of a FIFO for reading blocks until a writer appears, and none does here, so a
  // tool that opened it before looking at its type would hang the test.
  ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
  // 0x100000001 is 4294967297, two more than the 4294967295 bytes a module can hold, so this file
  // is refused on its own.
  sparse("huge.bin", 0x100000001ull);
  // 3 GiB is below the limit for one module, so a single `big.bin` passes that check; two of them
  // make 6 GiB, which is past the 4 GiB of a PE file. That reaches the limit on the whole image
  // rather than the one on a module.
  sparse("big.bin", 0xc0000000ull);
  struct Case
  {
    // Being a `std::string`, it can hold the row with a NUL byte. That byte is appended as a
    // character, since a literal converted to a string would end at it and lose the rest of the
    // line.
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
    {"kernel kernel.bin\nimageattr board zynqmp\n",
     "m.txt:2: the image attribute 'board' is the tool's: it names the loader's board"},
  };
  for (const Case& c : cases)
    {
      // Written before the listing is taken, although `build` writes it again: otherwise `m.txt`
      // itself would be a new entry in the first case and the comparison would fail.
      dir.write("m.txt", c.manifest);
      std::vector<std::string> before = dir.entries();
      Tool_result r = build(c.manifest);
      EXPECT_EQ(r.status, 1) << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      // Comparing the whole listing catches more than a stray `out.efi`: a temporary file left in
      // the directory after a refusal would show as well.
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
      // Comes after the refusals, since these builds succeed and create `out.efi`, which would
      // break the earlier check that no such file exists. The board is named again because a
      // non-empty `extra` drops the default.
      Tool_result forced = build(manifest, {"--board", "noboard", "--force"});
      EXPECT_EQ(forced.status, 0) << forced.err;
    }
}

// The output: never an input; a link is written through to its target, a device or a FIFO
// directly, an existing image replaced only once the new one is complete.
TEST_F(Image_tool, the_output_never_harms_the_users_files)
{
  const std::string manifest = "kernel kernel.bin\n";
  // This build also leaves `m.txt` in place, and the runs below use it without writing it again.
  ASSERT_EQ(build(manifest).status, 0);
  // Serves as the reference for the later comparisons, which hold only if building the same
  // manifest with the same loader gives the same bytes each time.
  const std::vector<unsigned char> image = dir.read("out.efi");
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  // The target is relative, so it is resolved from the link's own directory and means the
  // `kernel.bin` next to it. The tool has to see through the link to find that output and input
  // are the same file.
  ASSERT_EQ(symlink("kernel.bin", dir.path("link-to-kernel").c_str()), 0);
  ASSERT_EQ(symlink("nothing.efi", dir.path("dangling").c_str()), 0);

  struct Case
  {
    std::string output;
    int status;
    // Empty for `/dev/null`: an empty string is found in any text, so that row checks the status
    // and the listing but says nothing about standard error.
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
      // Taken anew for each case. The listing must stay the same for the successful write to
      // `/dev/null` too, so a helper file left beside the inputs would be noticed there as well.
      std::vector<std::string> before = dir.entries();
      Tool_result r = run({"build", dir.path("m.txt"), "-o", c.output, "--board", "noboard"});
      EXPECT_EQ(r.status, c.status) << c.output << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(dir.entries(), before) << c.output;
    }
  // The refused outputs included the kernel, a link to it and the manifest, so both inputs are
  // compared byte for byte after the loop: a refusal that came only after the file had been
  // emptied would fail here.
  EXPECT_EQ(as_text(dir.read("kernel.bin")), kernel_elf);
  EXPECT_EQ(as_text(dir.read("m.txt")), manifest);

  // Through a link: the link stays, its target becomes the image.
  dir.write("old.efi", "an old image");
  ASSERT_EQ(symlink("old.efi", dir.path("current.efi").c_str()), 0);
  ASSERT_EQ(run({"build", dir.path("m.txt"), "-o", dir.path("current.efi"), "--board", "noboard"}).status, 0);
  struct stat st;
  // `lstat` describes the link itself. `stat` would follow it and report a regular file whether or
  // not the link had been replaced.
  ASSERT_EQ(lstat(dir.path("current.efi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(dir.read("old.efi") == image);

  // A failed build leaves the old image as it was.
  dir.write("m.txt", "kernel missing.bin\n");
  EXPECT_EQ(run({"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--board", "noboard"}).status, 1);
  EXPECT_TRUE(dir.read("out.efi") == image);
}

// The output named in each of its spellings: the same image, standard output for "-".
TEST_F(Image_tool, the_output_takes_every_spelling)
{
  dir.write("m.txt", "kernel kernel.bin\n");
  // The spelling with `-o` and a separate path is the reference; the others must give the same
  // bytes as this image.
  ASSERT_EQ(run({"build", dir.path("m.txt"), "-o", dir.path("out.efi"), "--board", "noboard"}).status, 0);
  const std::vector<unsigned char> image = dir.read("out.efi");
  for (const std::string& spelling : {"--output=" + dir.path("a.efi"), "-o" + dir.path("a.efi")})
    {
      Tool_result r = run({"build", dir.path("m.txt"), spelling, "--board", "noboard"});
      EXPECT_EQ(r.status, 0) << spelling << r.err;
      EXPECT_TRUE(dir.read("a.efi") == image) << spelling;
      // Without the removal, the second spelling could pass on the file the first one wrote, even
      // if it had written nothing itself.
      std::remove(dir.path("a.efi").c_str());
    }
  Tool_result r = run({"build", dir.path("m.txt"), "--output", "-", "--board=noboard"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of standard output must equal the image, so a single line of progress or warning
  // text printed there would break it. Such text belongs on standard error.
  EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == image);
  EXPECT_FALSE(dir.exists("-"));
}

TEST_F(Image_tool, refuses_loaders_without_exactly_one_image_info_record)
{
  std::string loader = as_text(file_bytes(target_loader("noboard")));
  // The text has 31 characters; the length of 32 takes in the literal's closing NUL, so the search
  // and the appended copy both use the full 32 bytes.
  const std::string magic("<< Quov Quillmark Image Info >>", 32);
  std::size_t at = loader.find(magic);
  ASSERT_NE(at, std::string::npos);

  std::string without = loader;
  // Changing one byte in place spoils the match and keeps the file's length and all offsets, so
  // the loader is still a well-formed PE file and only the record is gone. This works as a case of
  // "no record" because the loader holds the text just once.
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
      // With `extra` given, no board is named: the altered loader and the ELF file belonging to it
      // are passed explicitly.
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
  // Here `out.efi` is both the loader and the output. The expected message is the one about the
  // image it already carries, and the last check of the test shows that the file came through this
  // run and the next one unchanged.
  Tool_result r = build("kernel kernel.bin\n", {"--loader", dir.path("out.efi"), "--loader-elf",
                                                target_loader_elf("noboard")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already carries a boot image"), std::string::npos) << r.err;

  // A certificate table in the optional header's directory 4, as a signing tool leaves it.
  std::string loader = as_text(file_bytes(target_loader("noboard")));
  // The word at 0x3c gives the offset of the PE signature. The signature (4 bytes) and the COFF
  // header (20) make the 24; in a PE32+ optional header the directories start at 112 and take 8
  // bytes each, so number 4 lies at 112 + 4 * 8 = 144.
  std::size_t certificates = load_le<std::uint32_t>(&loader[0x3c]) + 24 + 144;
  // For this directory the first word is a file offset, not an address in memory, and the second
  // is the size. No certificate bytes are appended, so the tool has to recognise a signed loader
  // from the directory entry alone.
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
  // A usable manifest, so that the `build` rows are refused for their options and not for a
  // missing file. The `x.efi` named in other rows is never created: those command lines must be
  // refused before the image is read.
  dir.write("m.txt", "kernel kernel.bin\n");
  struct Case
  {
    // The two bad values for `--initial` fail for different reasons: `12ab` has only valid digits
    // but is 4 long, while 63 zeros and a `g` have the right length of 64 and one invalid digit.
    std::vector<std::string> args;
    // In these rows 2 stands for a command line that cannot be understood; the other tests expect
    // 1 when the command is well formed but its work fails.
    int status;
    std::string out; // the start of standard output
    std::string err; // a part of standard error
  } cases[] = {
    {{"--help"}, 0, "usage: quillmark-image COMMAND", ""},
    {{"-h"}, 0, "usage: quillmark-image COMMAND", ""},
    {{"--version"}, 0, "quillmark-image #", ""},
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
    {{"simulate", "--help"}, 0, "usage: quillmark-image simulate IMAGE.efi [--board BOARD]", ""},
    {{"simulate"}, 2, "", "'simulate' needs an IMAGE"},
    {{"simulate", "--map", "-", "--board", "zynqmp", "x.efi"}, 2, "", "'--map -' would mix the picture"},
    {{"simulate", "--board", "noboard", "x.efi"}, 2, "", "'simulate' knows the firmware of zynqmp and qemu-virt, not of 'noboard'"},
  };
  for (const Case& c : cases)
    {
      Tool_result r = run(c.args);
      // The row without arguments has no `args[0]` to name, and indexing an empty vector is
      // undefined, hence the separate text for it.
      std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : "");
      EXPECT_EQ(r.status, c.status) << what;
      // Searching backwards from position 0 can match only at position 0, so this is a test for a
      // prefix. An empty `out` matches any output, so the rows with status 2 do not check standard
      // output.
      EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << what << ": " << r.out;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
      // An empty `err` is found in anything, so the successful rows need this extra check to show
      // that standard error stayed silent.
      if (c.status == 0)
        {
          EXPECT_EQ(r.err, "") << what;
        }
    }
  // The row in the table stops at "the boards are: "; this run checks that the list behind it
  // really names a board.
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
      // A failure must leave standard output empty, so that a program reading the list does not
      // take part of an error for data.
      EXPECT_EQ(r.out, "") << c.file;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  // Steps past the inserted text, so a `to` that contains `from` is not replaced again: "a" to
  // "aa" turns "aa" into "aaaa" and stops. `from` must not be empty, since an empty string is
  // found at every position and the loop would not end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(Image_tool, check_reports_each_finding_with_its_line)
{
  dir.write("k32.elf", elf_file(ELFCLASS32, EM_AARCH64));
  dir.write("x86.elf", elf_file(ELFCLASS64, EM_X86_64));
  // As long as an ELF64 header, 64 bytes, so the file is turned down for its content and not for
  // being too short.
  dir.write("notes.txt", std::string(64, 'n'));
  // A plain AArch64 program: what a first kernel of one's own often is.
  Elf_writer plain;
  plain.add(PT_LOAD, 0x200000, Elf_writer::pattern(0x100), 0, 0x1000, PF_R | PF_X);
  dir.write("plain.elf", as_text(plain.bytes()));
  // One writer produces four files: each change stays in effect for the next, and each write
  // captures the state at that point. The entry 0x300000 lies 1 MiB past the segment's start and
  // outside it; 0x200002 lies inside but leaves 2 when divided by 4.
  plain.header.e_entry = 0x300000;
  dir.write("astray.elf", as_text(plain.bytes()));
  plain.header.e_entry = 0x200002;
  dir.write("askew.elf", as_text(plain.bytes()));
  // A root task linked at virtual addresses apart from its physical ones starts at the former.
  plain.header.e_entry = 0x4000200000;
  // Only the virtual address moves along with the entry. As a root task the file passes, because
  // the entry is compared with virtual addresses there; `astray.elf` is used in both roles and
  // gets "physical" in the kernel's message and "virtual" in the root task's.
  plain.segments[0].p_vaddr = 0x4000200000;
  dir.write("virtual.elf", as_text(plain.bytes()));
  dir.write("bymagic.elf", as_text(test_kernel(0x200000, {Kip_image{}}, false).bytes()));
  Kip_image other;
  // Differs from the accepted pattern 0x87xx4444 in the top byte only, so the low half alone must
  // not be enough to pass.
  other.version = 0x86004444;
  dir.write("other.elf", as_text(test_kernel(0x200000, {other}).bytes()));
  Kip_image endless;
  // From offset 0x300 to the end of the page there are 4096 - 768 = 3328 bytes. The string takes
  // 3327 and its NUL the last one, so no room is left for the empty string that has to end the
  // list.
  endless.strings = {std::string(4096 - 0x300 - 1, 'v')};
  dir.write("endless.elf", as_text(test_kernel(0x200000, {endless}).bytes()));
  Kip_image unnamed;
  // The first string is empty but another follows. The row expects success, so an empty first
  // string must not be taken for the end of the list.
  unnamed.strings = {"", "arm:gic"};
  dir.write("unnamed.elf", as_text(test_kernel(0x200000, {unnamed}).bytes()));
  Kip_image node1;
  node1.node = 1;
  dir.write("node1.elf", as_text(test_kernel(0x200000, {node1}).bytes()));
  // The replacement has the same length as the marker, so offsets in the ELF file stay valid and
  // only the options record becomes unrecognisable.
  dir.write("noopts.elf", replaced(kernel_elf, "CKqV", "XXXX"));
  dir.write("noopts-bymagic.elf", replaced(as_text(test_kernel(0x200000, {Kip_image{}}, false).bytes()), "CKqV", "XXXX"));
  const std::string programs = "kernel kernel.bin\nveltor kernel.bin\nroottask kernel.bin\n";
  struct Case
  {
    std::string manifest;
    // Warnings leave the status at 0; only errors make it 1.
    int status;
    // One part of the report. Where a manifest yields several messages it appears in more than one
    // row, as the lone kernel does for the missing root task and the missing `veltor`.
    std::string out;
  } cases[] = {
    {"cmdline -modaddr 0x2000000 -mem=64M@0 -wait\n" + programs + "module empty.bin.txt\n", 1,
     "m.txt:5: cannot read '"},
    {"cmdline -modaddr 0x2000000 -mem=64M@0 -wait -maxmem=512 -presetmem=0xff\n" + programs +
       "module kernel.bin\nattr nodes 0:2-3\nattr reloc\n",
     0, "m.txt: ok, 4 modules\n"},
    {"kernel bymagic.elf\nveltor kernel.bin\nroottask kernel.bin\n", 0, "m.txt: ok, 3 modules\n"},
    {"kernel notes.txt\n", 1, "m.txt:1: the kernel '" + dir.path("notes.txt") + "': it is not an ELF file"},
    {"kernel kernel.bin\nroottask k32.elf\n", 1,
     "m.txt:2: the roottask '" + dir.path("k32.elf") +
       "': it is not an AArch64 ELF64 little-endian file; the loader stops with \"Could not gather load section "
       "infos (wrong ELF architecture)\""},
    {"kernel x86.elf\n", 1, "not an AArch64 ELF64 little-endian file"},
    {"kernel kernel.bin\nveltor x86.elf\n", 1, "m.txt:2: the veltor"},
    {"kernel plain.elf\n", 1,
     "m.txt:1: the kernel '" + dir.path("plain.elf") + "': it carries no kernel info page: neither a program "
       "header of type 0x10"},
    {"kernel plain.elf\n", 1, "the loader stops with \"could not find kernel info page, maybe your kernel is too old\""},
    {"kernel astray.elf\n", 1, "': its entry lies outside its loadable segments' physical addresses"},
    {"kernel kernel.bin\nroottask astray.elf\n", 1, "': its entry lies outside its loadable segments' virtual addresses"},
    {"kernel askew.elf\n", 1, "': its entry is not a multiple of 4"},
    {"kernel kernel.bin\nroottask virtual.elf\n", 0, "m.txt: ok, 2 modules"},
    {"kernel other.elf\n", 1, "its kernel info page has the version 0x86004444, not 0x87xx4444; the loader stops with "
                               "\"cannot load kernels other than Korvel\""},
    {"kernel node1.elf\n", 1, "its KIP segment (type 0x10) holds no kernel info page for node 0"},
    {"kernel endless.elf\n", 1, "its kernel info page's version strings (at 16 times byte 16) have no empty string "
                                "ending them within the page"},
    {"kernel unnamed.elf\nveltor kernel.bin\nroottask kernel.bin\n", 0, "m.txt: ok, 3 modules\n"},
    {"kernel noopts.elf\n", 1, "it carries no kernel options record: a 192-byte record beginning \"CKqV\"; the "
                               "loader stops with \"Could not find kernel options page\""},
    {"kernel noopts-bymagic.elf\n", 1, "it carries no kernel options record (without an options segment, type "
                                        "0x11, the loader takes the page behind the KIP)"},
    {"module kernel.bin\n", 1, "m.txt: no 'kernel'"},
    {"roottask kernel.bin\nkernel kernel.bin\n", 1,
     "m.txt:2: 'kernel' after the roottask on line 1: the loader takes the first program as the kernel's command "
     "line, so the kernel comes first"},
    {"module kernel.bin\nveltor kernel.bin\nkernel kernel.bin\n", 1, "m.txt:3: 'kernel' after the veltor on line 2"},
    {"kernel kernel.bin\nattr speed fast\n", 0,
     "m.txt:2: warning: the loader ignores the attribute 'speed' (it reads 'nodes' and 'reloc')\n"},
    {"kernel kernel.bin\n", 0, "m.txt: warning: no 'roottask'; the loader goes on with \"WARNING: No roottask module "
                               "for node 0 -- setup might not boot!\"\n"},
    {"kernel kernel.bin\n", 0, "m.txt: warning: no 'veltor'"},
    {"# options\ncmdline -wait -fast -noverify -presetmem=0xff\n" + programs, 0,
     "m.txt:2: warning: the loader does not know the option '-fast'\n"},
  };
  for (const Case& c : cases)
    {
      dir.write("m.txt", c.manifest);
      Tool_result r = run({"check", dir.path("m.txt")});
      EXPECT_EQ(r.status, c.status) << c.manifest;
      // `check` puts its findings on standard output, since they are its result; `build` puts the
      // same findings on standard error.
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.manifest << r.out;
    }
}

// Values the loader would read otherwise than meant: each an error with its line.
TEST_F(Image_tool, check_refuses_values_the_loader_misreads)
{
  struct Case
  {
    std::string statement; // on line 2, behind the kernel
    // Rows that look alike differ in what goes wrong: `4294967296` would wrap to node 0, `1::2`
    // splits into '1', '' and '2' with the middle one empty, and `-5` is a range whose first
    // number is missing, not a negative node.
    std::string message;
  } cases[] = {
    {"cmdline -maxmem=abc", "'-maxmem=' takes a decimal number of MiB, not '-maxmem=abc'"},
    {"cmdline -maxmem=", "'-maxmem=' takes a decimal number of MiB, not '-maxmem='"},
    {"cmdline -maxmem=0x100", "'-maxmem=' takes a decimal number of MiB, not '-maxmem=0x100'"},
    {"cmdline -mem=64M", "'-mem=' takes SIZE@START, each a number with an optional K, M or G, not '-mem=64M'"},
    {"cmdline -mem=-64M@0", "'-mem=' takes SIZE@START, each a number with an optional K, M or G, not '-mem=-64M@0'"},
    {"cmdline -mem=64M@zero", "'-mem=' takes SIZE@START, each a number with an optional K, M or G, not '-mem=64M@zero'"},
    {"cmdline -presetmem=full", "'-presetmem=' takes a byte value, not '-presetmem=full'"},
    {"cmdline -modaddr 0x1g00000", "'-modaddr' takes an address, not '0x1g00000'"},
    {"cmdline -modaddr=09", "'-modaddr' takes an address, not '-modaddr=09'"},
    {"cmdline -wait -modaddr", "'-modaddr' takes an address, and none follows"},
    {"attr nodes", "'nodes' without a value serves every node"},
    {"attr nodes 0,1", "the 'nodes' element '0,1' is neither a node N nor a range A-B of decimal numbers; the "
                       "loader prints \"Invalid 'nodes' range: 0,1\" for it and serves no node"},
    {"attr nodes 0x0", "the 'nodes' element '0x0' is neither"},
    {"attr nodes 1:x", "the 'nodes' element 'x' is neither"},
    {"attr nodes 1-2-3", "the 'nodes' element '1-2-3' is neither"},
    {"attr nodes 4294967296", "the 'nodes' element '4294967296' is past 4294967295; the loader reads it modulo 2^32"},
    {"attr nodes 0-99999999999", "the 'nodes' element '0-99999999999' is past 4294967295"},
    {"attr nodes 3-1", "the 'nodes' range '3-1' runs backwards and serves no node"},
    {"attr nodes 1::2", "the 'nodes' element '' has an empty number, which the loader reads as node 0"},
    {"attr nodes -5", "the 'nodes' element '-5' has an empty number"},
  };
  for (const Case& c : cases)
    {
      // The statement sits directly behind the kernel, so an `attr` applies to that module. The
      // other two programs follow in order to keep warnings about missing ones out of the report.
      std::string manifest = "kernel kernel.bin\n" + c.statement + "\nveltor kernel.bin\nroottask kernel.bin\n";
      dir.write("m.txt", manifest);
      Tool_result r = run({"check", dir.path("m.txt")});
      EXPECT_EQ(r.status, 1) << c.statement;
      EXPECT_NE(r.out.find("m.txt:2: " + c.message), std::string::npos) << c.statement << "\n" << r.out;
    }
  // Accepted as the loader reads them.
  for (const char* fine : {"cmdline -mem=0x4000000@0x40000000 -mem=1G@2G -maxmem=1024 -modaddr=0x2000000",
                                  "cmdline -modaddr 020000000 -presetmem=0", "attr nodes 0:1", "attr nodes 1:",
                                  "attr nodes 0-4294967295"})
    {
      // These values mark the near side of the limits: 4294967295 is the highest node accepted,
      // and `1:` passes although `1::2` does not, so a colon at the end is allowed.
      dir.write("m.txt", "kernel kernel.bin\n" + std::string(fine) + "\nveltor kernel.bin\nroottask kernel.bin\n");
      Tool_result r = run({"check", dir.path("m.txt")});
      EXPECT_EQ(r.status, 0) << fine << "\n" << r.out;
      // Compares the whole output, not a part of it, so even a warning about one of these values
      // would fail the test.
      EXPECT_EQ(r.out, dir.path("m.txt") + ": ok, 3 modules\n") << fine;
    }
}

// `build` says what `check` says: warnings on standard error, and a refusal unless --force.
TEST_F(Image_tool, build_runs_the_checks_of_check)
{
  dir.write("notes.txt", "a kernel in name only\n");
  struct Case
  {
    std::string manifest;
    int status;
    std::string err;
  } cases[] = {
    {"kernel notes.txt\n", 1, "m.txt:1: the kernel '" + dir.path("notes.txt") + "': it is not an ELF file"},
    {"kernel kernel.bin\nattr nodes 0,1\n", 1, "m.txt:2: the 'nodes' element '0,1' is neither"},
    {"cmdline -maxmem=abc\nkernel kernel.bin\n", 1, "m.txt:1: '-maxmem=' takes a decimal number of MiB"},
    {"kernel kernel.bin\nattr speed fast\n", 0, "m.txt:2: warning: the loader ignores the attribute 'speed'"},
    {"cmdline -fast\nkernel kernel.bin\n", 0, "m.txt:1: warning: the loader does not know the option '-fast'"},
    {"kernel kernel.bin\n", 0, "m.txt: warning: no 'roottask'"},
  };
  for (const Case& c : cases)
    {
      // The first attempt goes without `--force`, so a case with an error must leave no `out.efi`,
      // while one with only a warning must build it.
      Tool_result r = build(c.manifest);
      EXPECT_EQ(r.status, c.status) << c.manifest;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.manifest << r.err;
      EXPECT_EQ(dir.exists("out.efi"), c.status == 0) << c.manifest;
      if (c.status == 1)
        {
          EXPECT_NE(r.err.find("is refused: the loader would stop at boot ('--force' builds it)"), std::string::npos)
            << r.err;
          Tool_result forced = build(c.manifest, {"--board", "noboard", "--force"});
          EXPECT_EQ(forced.status, 0) << c.manifest << forced.err;
          // Forcing overrides the refusal but does not silence the finding: the same message has
          // to appear again.
          EXPECT_NE(forced.err.find(c.err), std::string::npos) << forced.err;
        }
      // Each case leaves an image behind, either from the plain build or from the forced one. It
      // has to go, or the next refused case would find it and seem to have written output.
      std::remove(dir.path("out.efi").c_str());
    }
}

// A module's name as the kernel sees it: the first word of its command line, the build path
// kept out of what is handed over.
TEST_F(Image_tool, a_name_replaces_the_path_in_what_the_kernel_sees)
{
  ASSERT_EQ(mkdir(dir.path("build").c_str(), 0755), 0);
  dir.write("build/kern.elf", kernel_elf);
  // `name` replaces only the first word, so `build/kern.elf -esc` becomes `kern -esc`. The second
  // module has no `name` and keeps its path, which shows that the name applies to one module only.
  // The missing programs cause warnings, which do not fail the build.
  ASSERT_EQ(build("kernel build/kern.elf -esc\nname kern\nattr reloc\nmodule build/kern.elf\n").status, 0);
  Tool_result r = run({"list", dir.path("out.efi")});
  // An attribute without a value is listed with an empty one, so `attr reloc` appears as
  // `{reloc=}`.
  EXPECT_NE(r.out.find("0 kernel kern " + std::to_string(kernel_elf.size()) + " \"kern -esc\" {reloc=} ok\n"),
            std::string::npos)
    << r.out;
  EXPECT_NE(r.out.find("1 module build/kern.elf "), std::string::npos) << r.out;

  struct Case
  {
    std::string manifest;
    // A repeated `name` involves three lines: the one refused (3), the module's (1) and the first
    // `name` (2). Mixing up any two of them would fail that row.
    std::string message;
  } cases[] = {
    {"name kern\nkernel kernel.bin\n", "m.txt:1: 'name' before any module"},
    {"kernel kernel.bin\nname a\nname b\n", "m.txt:3: a second 'name' for the module on line 1 (the first is on line 2)"},
    {"kernel kernel.bin\nname two words\n", "m.txt:2: 'name' takes one word"},
    {"kernel kernel.bin\nname\n", "m.txt:2: 'name' takes one word"},
  };
  for (const Case& c : cases)
    {
      Tool_result bad = build(c.manifest);
      EXPECT_EQ(bad.status, 1) << c.manifest;
      EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

// JSON strings carry a name's bytes: UTF-8 as it is, control characters escaped, and every byte
// that is no part of well-formed UTF-8 as U+DC00 + the byte.
TEST_F(Image_tool, list_json_carries_the_bytes_of_names)
{
  struct Case
  {
    std::string name;
    // The doubled backslashes are C++ escapes for the single ones in the output. Each bad byte is
    // escaped by itself: 0xff gives U+DC00 + 0xff = U+DCFF, and the three bytes ED A0 80, which
    // would decode to the surrogate U+D800, give three escapes and not one.
    std::string json;
  } cases[] = {
    {"\xff\xfe", "\\udcff\\udcfe"},
    {"caf\xc3\xa9", "caf\xc3\xa9"},
    {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"\xe2\x82", "\\udce2\\udc82"},             // cut off
    {"\xc0\xaf", "\\udcc0\\udcaf"},             // overlong
    {"\xed\xa0\x80", "\\udced\\udca0\\udc80"},  // an encoded surrogate
    {"\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"}, // past U+10FFFF
    {"q\"\\\x01\x7f", "q\\\"\\\\\\u0001\\u007f"},
  };
  for (const Case& c : cases)
    {
      ASSERT_EQ(build("kernel kernel.bin\nname " + c.name + "\n").status, 0) << c.json;
      Tool_result r = run({"list", "--json", dir.path("out.efi")});
      EXPECT_EQ(r.status, 0);
      // The closing quote and comma are part of the search, so a name that went on after the
      // expected bytes would not match.
      EXPECT_NE(r.out.find("\"name\": \"" + c.json + "\", "), std::string::npos) << c.json << "\n" << r.out;
    }
}

} // namespace
