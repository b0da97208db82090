#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "efi/measured_boot.h"
#include "elf_symbol.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "file_io.h"
#include "image_info_record.h"
#include "image_listing.h"
#include "image_tool.h"
#include "loader_test.h"
#include "md5_hex.h"
#include "modules/attribute_block.h"
#include "modules/boot_image.h"
#include "pe_file.h"
#include "sim_machine.h"
#include "temp_dir.h"
#include "util/le_bytes.h"

namespace {

const char round_trip_manifest[] =
  "# a boot image for the round trip\n"
  "cmdline -modaddr 0x01100000   # the loader's own\n"
  "kernel kernel.bin -v  -x\n"
  "attr nodes 0\n"
  "attr reloc\n"
  "veltor pager.bin\n"
  "roottask root.bin\n"
  "attr nodes 0:2-3\n"
  "module data/blob.bin arg\n"
  "imageattr version 7\n";

struct File
{
  const char* name;
  std::string contents;
};

const File files[] = {
  {"kernel.bin", "\x7f" "ELF the kernel"},
  {"pager.bin", std::string(4096, 'p')},
  {"root.bin", std::string(5000, 'r')},
  {"data/blob.bin", "x"},
};

std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Image_round_trip : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    loader = read_whole(target_loader("noboard"));
    ASSERT_FALSE(loader.empty()) << "build the target first";
    ASSERT_EQ(mkdir(dir.path("data").c_str(), 0755), 0);
    for (const File& f : files)
      dir.write(f.name, f.contents);
    dir.write("m.txt", round_trip_manifest);
    // The programs are stand-ins that no loader could start: the layout is under test here.
    Tool_result r = run_image_tool(
      {"build", dir.path("m.txt"), "-o", dir.path("image.efi"), "--board", "noboard", "--force"}, dir.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    image = dir.read("image.efi");
  }

  static std::vector<unsigned char> read_whole(const std::string& path)
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> bytes;
    if (!f)
      return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
      bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return bytes;
  }

  Image_info_values info()
  {
    return read_image_info(&image[find_image_info(image)]);
  }

  // Places the file as the firmware does: headers at the base, each section at its address,
  // zero-filled up to its virtual size. Then the loader's record is the one of the file.
  void load_at(const Sim_machine& machine, unsigned long long base)
  {
    Pe_file pe(image);
    std::vector<Pe_file::Section> sections = pe.sections();
    std::memcpy(machine.at(base), image.data(), sections.front().raw_pointer);
    for (const Pe_file::Section& s : sections)
      {
        unsigned char* to = machine.at(base + s.virtual_address);
        machine.at(base + s.virtual_address + s.virtual_size - 1);
        std::memset(to, 0, s.virtual_size);
        std::memcpy(to, &image[s.raw_pointer], std::min(s.raw_size, s.virtual_size));
      }
    std::memcpy(image_info, &image[find_image_info(image)], Image_info_field::size);
    fake_hardware.image_base = base;
    fake_firmware->set_loaded_image(base, pe.size_of_image());
    loader_image = Efi::loaded_image();
  }

  Temp_dir dir;
  std::vector<unsigned char> loader;
  std::vector<unsigned char> image;
};

// The metadata file of the tree, one "sbat: LINE" and one JSON string per line.
struct Sbat_expected
{
  std::string lines;
  std::string json;
};

Sbat_expected sbat_of_the_tree()
{
  std::FILE* f = std::fopen(QM_SBAT_FILE, "rb");
  Sbat_expected e;
  if (!f)
    return e;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    {
      std::string l(line, strcspn(line, "\n"));
      e.lines += "sbat: " + l + "\n";
      e.json += (e.json.empty() ? "\"" : ", \"") + l + "\"";
    }
  std::fclose(f);
  return e;
}

TEST_F(Image_round_trip, list_shows_every_module_and_its_digest)
{
  Sbat_expected sbat = sbat_of_the_tree();
  ASSERT_NE(sbat.lines.find("sbat: sbat,1,"), std::string::npos) << QM_SBAT_FILE;
  Tool_result r = run_image_tool({"list", dir.path("image.efi")}, dir.path(""));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "board: noboard\n" + sbat.lines +
                   "cmdline: -modaddr 0x01100000\n"
                   "0 kernel kernel.bin 15 \"kernel.bin -v  -x\" {nodes=0 reloc=} ok\n"
                   "1 veltor pager.bin 4096 \"pager.bin\" {} ok\n"
                   "2 roottask root.bin 5000 \"root.bin\" {nodes=0:2-3} ok\n"
                   "3 module data/blob.bin 1 \"data/blob.bin arg\" {} ok\n");

  r = run_image_tool({"list", "--json", dir.path("image.efi")}, dir.path(""));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"board\": \"noboard\", \"sbat\": [" + sbat.json + "], \"cmdline\": \"-modaddr 0x01100000\", \"ok\": true, \"modules\": ["
            "{\"index\": 0, \"type\": \"kernel\", \"name\": \"kernel.bin\", \"size\": 15, \"cmdline\": \"kernel.bin -v  -x\", "
            "\"attributes\": [{\"key\": \"nodes\", \"value\": \"0\"}, {\"key\": \"reloc\", \"value\": \"\"}], "
            "\"md5\": \"" + md5_hex(files[0].contents.data(), files[0].contents.size()) + "\", \"ok\": true}, "
            "{\"index\": 1, \"type\": \"veltor\", \"name\": \"pager.bin\", \"size\": 4096, \"cmdline\": \"pager.bin\", "
            "\"attributes\": [], \"md5\": \"" + md5_hex(files[1].contents.data(), files[1].contents.size()) + "\", \"ok\": true}, "
            "{\"index\": 2, \"type\": \"roottask\", \"name\": \"root.bin\", \"size\": 5000, \"cmdline\": \"root.bin\", "
            "\"attributes\": [{\"key\": \"nodes\", \"value\": \"0:2-3\"}], "
            "\"md5\": \"" + md5_hex(files[2].contents.data(), files[2].contents.size()) + "\", \"ok\": true}, "
            "{\"index\": 3, \"type\": \"module\", \"name\": \"data/blob.bin\", \"size\": 1, \"cmdline\": \"data/blob.bin arg\", "
            "\"attributes\": [], \"md5\": \"" + md5_hex(files[3].contents.data(), files[3].contents.size()) + "\", \"ok\": true}]}\n");

  // One byte of the root task changed: its line says so, and so does the exit status.
  Pe_file pe(image);
  unsigned char* header = &image[pe.offset_of(info().mod_header_offset, Mod_header_field::size)];
  std::uint64_t record = info().mod_header_offset + load_le<long long>(header + Mod_header_field::mods_offset)
                         + 2 * Mod_info_field::record_size;
  std::uint64_t contents = record + load_le<long long>(&image[pe.offset_of(record, Mod_info_field::record_size)]
                                                       + Mod_info_field::start_offset);
  image[pe.offset_of(contents + 4999, 1)] ^= 1;
  dir.write("bad.efi", text(image));
  r = run_image_tool({"list", dir.path("bad.efi")}, dir.path(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("2 roottask root.bin 5000 \"root.bin\" {nodes=0:2-3} BAD\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 veltor pager.bin 4096 \"pager.bin\" {} ok\n"), std::string::npos) << r.out;

  // A loader without the metadata section (renamed here) says so.
  const std::string name = ".sbat";
  std::size_t table = std::search(image.begin(), image.end(), name.begin(), name.end()) - image.begin();
  ASSERT_LT(table, 4096u);
  // A section header may claim any size: one that reaches past the file is refused, and
  // nothing of that size is allocated first.
  std::vector<unsigned char> huge = image;
  store_le<std::uint32_t>(&huge[table + 8], 0xffffffffu);  // VirtualSize
  store_le<std::uint32_t>(&huge[table + 16], 0xffffffffu); // SizeOfRawData
  dir.write("huge-sbat.efi", text(huge));
  // The sanitized tool stops on an allocation past 256 MiB, as a fuzzer's limit would.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string saved = options ? options : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "max_allocation_size_mb=256").c_str(), 1);
  r = run_image_tool({"list", dir.path("huge-sbat.efi")}, dir.path(""));
  if (options)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("outside the file's sections"), std::string::npos) << r.err;

  image[table + 4] = 'X';
  dir.write("no-sbat.efi", text(image));
  r = run_image_tool({"list", dir.path("no-sbat.efi")}, dir.path(""));
  EXPECT_NE(r.out.find("board: noboard\nsbat: none\ncmdline: "), std::string::npos) << r.out;
}

TEST_F(Image_round_trip, list_reads_strings_longer_than_its_first_piece_whole)
{
  // The listing reads a string in growing pieces, the first of 256 bytes: "kernel.bin " and
  // 244 letters end in that piece with their NUL, 245 letters need the next.
  for (std::size_t length : {244u, 245u, 246u, 700u})
    {
      std::string args(length, 'a');
      dir.write("long.txt", "kernel kernel.bin " + args + "\n");
      // The kernel is this fixture's stand-in, which only --force packs.
      Tool_result r = run_image_tool(
        {"build", dir.path("long.txt"), "-o", dir.path("long.efi"), "--board", "noboard", "--force"}, dir.path(""));
      ASSERT_EQ(r.status, 0) << r.err;
      r = run_image_tool({"list", dir.path("long.efi")}, dir.path(""));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("0 kernel kernel.bin 15 \"kernel.bin " + args + "\" {} ok\n"), std::string::npos)
        << length << ": " << r.out;
    }
}

TEST_F(Image_round_trip, list_finds_a_record_across_the_ends_of_its_search_windows)
{
  // The listing searches for the record's magic in windows that grow from a page to 64 KiB,
  // each starting 31 bytes (the magic's length less one) before the last one ended. An empty
  // record placed ahead of the real one, across such an end or just inside it, is the one it
  // must find: then the listing refuses the image as never filled in.
  const std::size_t real = find_image_info(image);
  const std::size_t magic = sizeof(IMAGE_INFO_MAGIC);
  std::vector<std::size_t> ends;
  for (std::size_t start = 0, window = 4096; start + window + Image_info_field::size < real;
       start += window - (magic - 1), window = std::min<std::size_t>(2 * window, 64 * 1024))
    ends.push_back(start + window);
  ASSERT_GE(ends.size(), 3u);
  for (std::size_t end : ends)
    for (std::size_t at : {end - magic, end - magic + 1, end - 1})
      {
        std::vector<unsigned char> copy = image;
        std::memset(&copy[at], 0, Image_info_field::size);
        std::memcpy(&copy[at], IMAGE_INFO_MAGIC, magic);
        dir.write("early.efi", text(copy));
        Tool_result r = run_image_tool({"list", dir.path("early.efi")}, dir.path(""));
        EXPECT_EQ(r.status, 1) << at;
        EXPECT_NE(r.err.find("was never filled in"), std::string::npos) << at << ": " << r.err;
      }
}

// What the listing of a source gives: its text and JSON, or its refusal. The reading that does
// not throw tells the same refusal, or lists the same.
std::string listing_of(const Byte_source& in)
{
  std::ostringstream out;
  try
    {
      Image_listing listing = read_listing(in);
      print_listing(listing, out);
      print_listing_json(listing, out);
    }
  catch (const std::runtime_error& e)
    {
      out << "refused: " << e.what();
    }
  Listing_reading reading = try_read_listing(in);
  std::ostringstream again;
  if (reading.refusal.empty())
    {
      print_listing(reading.listing, again);
      print_listing_json(reading.listing, again);
    }
  else
    {
      again << "refused: " << reading.refusal;
      EXPECT_TRUE(reading.listing.modules.empty());
    }
  EXPECT_EQ(again.str(), out.str());
  return out.str();
}

TEST_F(Image_round_trip, a_listing_of_bytes_in_memory_is_the_listing_of_their_file)
{
  // A file is read into buffers, bytes in memory are read where they lie: the listings agree,
  // for the image whole, with a module's contents changed, and cut off inside each part the
  // listing reads (the headers, the section table, the record's magic and fields, the module
  // table, the last module's contents) or just behind its last byte, the last module's one
  // (the padding behind it is never read).
  const std::size_t record = find_image_info(image);
  const std::size_t last_byte = image.size() - 4096;
  std::vector<unsigned char> changed = image;
  changed[last_byte] ^= 1;
  Memory_bytes changed_bytes("changed.efi", changed.data(), changed.size());
  ASSERT_NE(listing_of(changed_bytes).find("3 module data/blob.bin 1 \"data/blob.bin arg\" {} BAD\n"), std::string::npos);
  std::vector<std::vector<unsigned char>> cases = {image, changed};
  for (std::size_t end : {std::size_t{0}, std::size_t{64}, std::size_t{400}, record + 8, record + 40,
                          static_cast<std::size_t>(info().payload_start) + 100, last_byte, last_byte + 1})
    cases.emplace_back(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(end));
  Input_file whole_file(dir.path("image.efi"));
  const std::string whole = listing_of(whole_file);
  for (const std::vector<unsigned char>& bytes : cases)
    {
      dir.write("case.efi", text(bytes));
      Input_file file(dir.path("case.efi"));
      std::string from_file = listing_of(file);
      EXPECT_EQ(listing_of(Memory_bytes(dir.path("case.efi"), bytes.data(), bytes.size())), from_file) << bytes.size();
      if (bytes.size() <= last_byte)
        {
          EXPECT_EQ(from_file.rfind("refused: '" + dir.path("case.efi") + "' is not a loader image", 0), 0u)
            << bytes.size() << ": " << from_file;
        }
      else if (bytes != changed)
        {
          EXPECT_EQ(from_file, whole) << bytes.size();
        }
    }
}

TEST_F(Image_round_trip, list_reads_pe_headers_that_lie_past_the_first_page)
{
  // The listing reads the first page, then as much more as the headers say they take. The
  // headers moved (over code, which the listing does not read) to where the COFF header, or
  // the section table, crosses the end of the first page, or where all of them lie behind it:
  // the listing is the one of the image as built.
  Tool_result expected = run_image_tool({"list", dir.path("image.efi")}, dir.path(""));
  ASSERT_EQ(expected.status, 0) << expected.err;
  const std::size_t pe = load_le<std::uint32_t>(&image[0x3c]);
  const std::size_t size = 24 + load_le<std::uint16_t>(&image[pe + 20]) + 40 * load_le<std::uint16_t>(&image[pe + 6]);
  for (std::size_t at : {std::size_t{4096 - 10}, 4096 - size + 20, std::size_t{6144}})
    {
      std::vector<unsigned char> moved = image;
      std::memmove(&moved[at], &image[pe], size);
      store_le(&moved[0x3c], static_cast<std::uint32_t>(at));
      dir.write("moved.efi", text(moved));
      Tool_result r = run_image_tool({"list", dir.path("moved.efi")}, dir.path(""));
      EXPECT_EQ(r.status, 0) << at << ": " << r.err;
      EXPECT_EQ(r.out, expected.out) << at;
    }
}

TEST_F(Image_round_trip, the_pe_headers_cover_the_payload)
{
  std::vector<unsigned char> original = loader;
  Pe_file before(original), after(image);
  Pe_file::Section old_data = before.sections().back(), data = after.sections().back();
  ASSERT_EQ(before.sections().size(), after.sections().size());
  EXPECT_EQ(data.name, ".data");

  // The payload starts at the page the loader's file ended with and runs to the file's end.
  Image_info_values v = info();
  EXPECT_EQ(v.payload_start, original.size());
  EXPECT_EQ(v.payload_start % 4096, 0u);
  EXPECT_EQ(v.payload_start, after.address_of(original.size()));
  unsigned long long payload_end = data.virtual_address + (image.size() - data.raw_pointer);

  EXPECT_EQ(data.virtual_address, old_data.virtual_address);
  EXPECT_EQ(data.raw_pointer, old_data.raw_pointer);
  EXPECT_EQ(data.raw_pointer + data.raw_size, image.size());
  EXPECT_EQ(data.virtual_address + data.virtual_size, payload_end);
  EXPECT_EQ(data.raw_size % after.file_alignment(), 0u);
  EXPECT_EQ(after.size_of_image(), (payload_end + after.section_alignment() - 1) / after.section_alignment()
                                     * after.section_alignment());
  EXPECT_GT(after.size_of_image(), before.size_of_image());
  EXPECT_EQ(after.size_of_initialized_data() - before.size_of_initialized_data(),
            data.raw_size - old_data.raw_size);
  // Behind the headers, the loader's own bytes are untouched but for its record.
  std::size_t first = before.sections().front().raw_pointer;
  std::size_t record = find_image_info(image), record_end = record + Image_info_field::size;
  EXPECT_TRUE(std::equal(&image[first], &image[record], &original[first]));
  EXPECT_TRUE(std::equal(&image[record_end], &image[original.size()], &original[record_end]));
}

TEST_F(Image_round_trip, the_record_is_filled_for_the_base_zero_and_builds_are_identical)
{
  Image_info_values v = info();
  std::vector<unsigned char> elf = read_whole(target_loader_elf("noboard"));
  EXPECT_NE(v.stamp, 0u);
  EXPECT_EQ(v.base_address, 0u);
  EXPECT_EQ(v.loader_end, elf_symbol(elf, "ld_loader_bss_end"));
  EXPECT_GT(v.mod_header_offset, v.payload_start);
  EXPECT_EQ(v.mod_header_offset % 8, 0u);

  Tool_result r = run_image_tool({"build", dir.path("m.txt"), "-o", dir.path("again.efi"), "--loader",
                                  target_loader("noboard"), "--force"},
                                 dir.path(""));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.read("again.efi") == image);
}

TEST_F(Image_round_trip, the_loader_reads_the_loaded_image_back)
{
  Sim_machine machine;
  const unsigned long long base = Sim_machine::ram_base + 0x3000000;
  load_at(machine, base);
  init_modules_infos();

  EXPECT_STREQ(loader_cmdline(), "-modaddr 0x01100000");
  ASSERT_EQ(num_mod_infos(), 4u);
  const char* cmdlines[] = {"kernel.bin -v  -x", "pager.bin", "root.bin", "data/blob.bin arg"};
  const unsigned types[] = {1, 2, 3, 0};
  for (unsigned i = 0; i < 4; ++i)
    {
      const unsigned char* record = mod_info(i);
      const unsigned char* contents = mod_info_target(record, Mod_info_field::start_offset);
      unsigned size = load_le<unsigned>(record + Mod_info_field::size);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents), size), files[i].contents) << i;
      EXPECT_EQ(reinterpret_cast<unsigned long long>(contents) % 4096, 0u) << i;
      EXPECT_GE(reinterpret_cast<unsigned long long>(contents), modinfo_end) << i;
      EXPECT_STREQ(reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::name_offset)),
                   files[i].name);
      EXPECT_STREQ(reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::cmdline_offset)),
                   cmdlines[i]);
      EXPECT_EQ(load_le<unsigned long long>(record + Mod_info_field::flags), types[i]);
    }

  // The module list over the same table.
  Boot_modules& list = *platform.modules();
  ASSERT_EQ(list.num_modules(), 4u);
  EXPECT_STREQ(list.module(3, true).name, "data/blob.bin");
  EXPECT_EQ(list.module(2, true).end - list.module(2, true).start, 5000u);
  EXPECT_EQ(list.find_module(Mod_type_kernel, 0), 0);
  EXPECT_EQ(list.find_module(Mod_type_root_task, 3), 2);
  EXPECT_EQ(list.find_module(Mod_type_root_task, 1), -1);

  // The attribute blocks lie inside the module-info area, so a walk bounded by it finds them.
  Attribute_block::Record r;
  Attribute_block kernel = Attribute_block::at(mod_info_target(mod_info(0), Mod_info_field::attrs_offset),
                                               reinterpret_cast<const unsigned char*>(modinfo_end));
  ASSERT_TRUE(kernel.find("reloc", &r));
  EXPECT_EQ(r.value_length, 0u);
  Attribute_block root = Attribute_block::at(mod_info_target(mod_info(2), Mod_info_field::attrs_offset),
                                             reinterpret_cast<const unsigned char*>(modinfo_end));
  ASSERT_TRUE(root.find("nodes", &r));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value), r.value_length), "0:2-3");
}

std::string digest_hex(const Fake_tpm::Digest& d)
{
  std::string out;
  for (unsigned char b : d)
    {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
  return out;
}

// The tool's prediction from the file, against the loader measuring the same file as the
// firmware placed it, from PCR 9 at zero and at a value an earlier stage left.
TEST_F(Image_round_trip, pcr_predicts_what_the_loader_measures)
{
  Fake_tpm::Digest earlier;
  for (unsigned i = 0; i < earlier.size(); ++i)
    earlier[i] = static_cast<unsigned char>(0xa5 ^ (i * 7));
  for (bool from_zero : {true, false})
    {
      Sim_machine machine;
      load_at(machine, Sim_machine::ram_base + 0x3000000);
      init_modules_infos();
      fake_firmware->tpm = std::make_unique<Fake_tpm>();
      Fake_tpm& tpm = *fake_firmware->tpm;
      std::vector<std::string> args = {"pcr", dir.path("image.efi")};
      if (!from_zero)
        {
          tpm.pcrs[measured_boot_pcr] = earlier;
          args = {"pcr", "--initial", "0x" + digest_hex(earlier), "--bank", "sha256", dir.path("image.efi")};
        }
      Efi::measure_boot_image();

      std::string expected;
      for (const Fake_tpm::Event& e : tpm.events)
        expected += "event " + digest_hex(e.digest) + " " + e.description + "\n";
      expected += "pcr 9 sha256 " + digest_hex(tpm.pcrs[measured_boot_pcr]) + "\n";
      Tool_result r = run_image_tool(args, dir.path(""));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, expected) << (from_zero ? "from zero" : "from an earlier value");
      EXPECT_EQ(tpm.events.size(), 9u);
    }
}

// Signing appends a certificate table behind the last section: `list` and `pcr` read the
// image as before, without taking the signature for part of the boot image.
TEST_F(Image_round_trip, a_signed_image_lists_and_predicts_as_before)
{
  std::vector<std::string> before;
  for (const char* command : {"list", "pcr"})
    before.push_back(run_image_tool({command, dir.path("image.efi")}, dir.path("")).out);

  std::vector<unsigned char> signed_image = image;
  const std::uint32_t table = static_cast<std::uint32_t>(signed_image.size()), size = 1024;
  signed_image.resize(table + size, 0x30);
  std::size_t optional = load_le<std::uint32_t>(&signed_image[0x3c]) + 24;
  store_le(&signed_image[optional + 144], table); // directory 4: the certificate table
  store_le(&signed_image[optional + 148], size);
  dir.write("signed.efi", text(signed_image));
  ASSERT_TRUE(Pe_file(signed_image).is_signed());

  unsigned i = 0;
  for (const char* command : {"list", "pcr"})
    {
      Tool_result r = run_image_tool({command, dir.path("signed.efi")}, dir.path(""));
      EXPECT_EQ(r.status, 0) << command << ": " << r.err;
      EXPECT_EQ(r.out, before[i++]) << command;
    }
}

} // namespace
