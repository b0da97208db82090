/*
 * Builds a small boot image in simulated memory, changes fields of its image info, module-info
 * header or module records, and runs init_modules_infos() on it. The checks then look at what that
 * call leaves in the globals mod_header and modinfo_end, in the image info itself and on the
 * console. A reboot arrives as a thrown Rebooted, which run() turns into true. The call relocates
 * fields in place, so a case that needs them unrelocated starts from a new image, with the console
 * cleared.
 */
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules_image_mode.h"
#include "sim_image.h"
#include "util/le_bytes.h"

namespace {

// The kernel's size of 100 bytes comes back as 0x64 in the expected messages about module 0.
Boot_image_plan small_image()
{
  Boot_image_plan plan;
  plan.cmdline = "-modaddr 0x2000000";
  plan.modules.push_back({Mod_type_kernel, "korvel", "korvel -x", std::vector<unsigned char>(100, 1), {}});
  plan.modules.push_back({Mod_type_root_task, "root", "root", std::vector<unsigned char>(50, 2), {}});
  return plan;
}

// Public, so that the cases of a table can reach the image.
class Image_info_test : public Loader_test
{
public:
  void SetUp() override
  {
    Loader_test::SetUp();
    image.emplace(machine, small_image());
  }
  // Fields are read and written as eight little-endian bytes at an offset from image_info. The
  // stamp is four bytes wide and must not go through set(), which would overwrite what follows it.
  unsigned long long field(unsigned f) { return load_le<unsigned long long>(image_info + f); }
  void set(unsigned f, unsigned long long v) { store_le(image_info + f, v); }
  // Offsets in the simulated image, as a run-time address.
  unsigned char* record(unsigned i)
  {
    // Computed from the fixed layout, header first and the records right behind it, not from
    // mods_offset, so it still finds the records after a case has changed that field.
    return reinterpret_cast<unsigned char*>(image->mod_header() + Mod_header_field::size + Mod_info_field::record_size * i);
  }
  // Offsets are signed and count from the start of the structure that holds them, here `base`. The
  // result is one past the string's NUL, the form in which modinfo_end is kept.
  unsigned long long string_end(const unsigned char* base, unsigned offset_field)
  {
    const char* s = reinterpret_cast<const char*>(base + load_le<long long>(base + offset_field));
    return reinterpret_cast<unsigned long long>(s) + strlen(s) + 1;
  }
  // Runs it to the end or to the reboot; true if it rebooted.
  bool run()
  {
    try
      {
        init_modules_infos();
      }
    catch (const Rebooted&)
      {
        return true;
      }
    return false;
  }

  // Declared before the image, so it is destroyed after the image that was built in it.
  Sim_machine machine;
  std::optional<Sim_image> image;
  // An address a case's message names, when it can be known.
  unsigned long long expect_address = 0;
};

TEST_F(Image_info_test, relocates_to_the_run_time_base_and_finds_the_header)
{
  // With a stored base of 0 the address fields still count from 0. The run adds the difference
  // between the run-time base and the stored one, here the whole base.
  ASSERT_EQ(field(Image_info_field::base_address), 0u);
  ASSERT_FALSE(run());

  EXPECT_EQ(field(Image_info_field::base_address), image->base());
  EXPECT_EQ(field(Image_info_field::loader_end), image->bss_end());
  EXPECT_EQ(field(Image_info_field::payload_start), image->payload_start());
  // Zero stays zero instead of becoming the base, so an unset address can still be told from a set
  // one.
  EXPECT_EQ(field(Image_info_field::extra_address), 0u);
  EXPECT_EQ(field(Image_info_field::mod_header_offset), image->mod_header() - image->base());
  EXPECT_EQ(reinterpret_cast<unsigned long long>(mod_header), image->mod_header());
  EXPECT_STREQ(loader_cmdline(), "-modaddr 0x2000000");
  EXPECT_EQ(console(), "");
}

TEST_F(Image_info_test, extra_address_moves_only_when_set)
{
  set(Image_info_field::extra_address, 0x1234);
  ASSERT_FALSE(run());
  EXPECT_EQ(field(Image_info_field::extra_address), image->base() + 0x1234);
}

TEST_F(Image_info_test, a_second_run_and_a_zero_delta_change_nothing)
{
  // The first run stored the run-time base, so the second finds a difference of 0 and must not add
  // the base again to loader_end or payload_start.
  ASSERT_FALSE(run());
  unsigned char after_first[Image_info_field::size];
  std::memcpy(after_first, image_info, sizeof after_first);
  unsigned long long end_after_first = modinfo_end;

  ASSERT_FALSE(run());
  EXPECT_EQ(std::memcmp(after_first, image_info, sizeof after_first), 0);
  EXPECT_EQ(modinfo_end, end_after_first);
  EXPECT_EQ(reinterpret_cast<unsigned long long>(mod_header), image->mod_header());
}

TEST_F(Image_info_test, without_the_image_tool_marks_it_stops_after_relocating)
{
  struct Case
  {
    const char* what;
    unsigned field;
    // For the last two cases this is 0 - default_base, wrapped to 64 bits. Relocating adds the
    // base and the sum wraps round to 0, which is what the check behind the relocation sees.
    unsigned long long value;
    unsigned width;
  } cases[] = {
    {"stamp 0", Image_info_field::stamp, 0, 4},
    {"mod_header_offset 0", Image_info_field::mod_header_offset, 0, 8},
    {"loader_end 0 after relocation", Image_info_field::loader_end, 0 - Sim_image::default_base, 8},
    {"payload_start 0 after relocation", Image_info_field::payload_start, 0 - Sim_image::default_base, 8},
  };
  for (const Case& c : cases)
    {
      Sim_image fresh(machine, small_image());
      uart.output.clear();
      if (c.width == 4)
        store_le(image_info + c.field, static_cast<unsigned>(c.value));
      else
        set(c.field, c.value);

      EXPECT_TRUE(run()) << c.what;
      // rfind() with position 0 can match at the start alone, so this asks whether the console
      // output begins with the text.
      EXPECT_EQ(console().rfind("quillmark ELF file post-processing did not run\r\n", 0), 0u) << c.what;
      EXPECT_EQ(field(Image_info_field::base_address), image->base()) << c.what;
    }
}

// The header is 8-byte aligned in the built image, so 4 more leaves a remainder of 4 for the `& 7`
// test.
TEST_F(Image_info_test, a_misaligned_header_fails_the_assertion)
{
  set(Image_info_field::mod_header_offset, field(Image_info_field::mod_header_offset) + 4);
  EXPECT_TRUE(run());
  EXPECT_NE(console().find("server/src/modules/boot_image.cc:"), std::string::npos);
  EXPECT_NE(console().find(": void init_modules_infos(): Assertion `(reinterpret_cast<unsigned long>"
                           "(mod_header) & 7ul) == 0' failed.\r\n"),
            std::string::npos);
}

TEST_F(Image_info_test, modinfo_end_is_behind_the_highest_string_whichever_field_names_it)
{
  unsigned char* header = reinterpret_cast<unsigned char*>(image->mod_header());
  unsigned char* last = record(1);
  // In the built image the last module's digest is the highest string and its second digest the
  // highest of the rest; the steps below rely on both.
  unsigned long long highest = string_end(last, Mod_info_field::md5_offset);

  ASSERT_FALSE(run());
  EXPECT_EQ(modinfo_end, highest);

  // The last module's digest now names its own first string; only the loader's command line
  // still reaches the highest string.
  auto point_at = [](unsigned char* from, unsigned f, const unsigned char* target_base, unsigned target_field) {
    // The target's own offset is first turned into an address and then made relative to `from`,
    // since two structures need different offsets for the same string.
    store_le<long long>(from + f, target_base + load_le<long long>(target_base + target_field) - from);
  };
  // This must come before the next line, which changes the digest offset that is being followed
  // here.
  point_at(header, Mod_header_field::cmdline_offset, last, Mod_info_field::md5_offset);
  point_at(last, Mod_info_field::md5_offset, last, Mod_info_field::name_offset);
  ASSERT_FALSE(run());
  EXPECT_EQ(modinfo_end, highest);

  // With the command line back on an early string, the highest is the second digest.
  point_at(header, Mod_header_field::cmdline_offset, record(0), Mod_info_field::name_offset);
  // The former highest string is no longer named by any field, so the run has to work out the end
  // anew and not carry over the earlier maximum.
  ASSERT_FALSE(run());
  EXPECT_EQ(modinfo_end, string_end(last, Mod_info_field::second_md5_offset));
}

// Every part of the module table is checked against the boot image before anything reads it:
// one field broken at a time, each refused with the part it names.
TEST_F(Image_info_test, a_damaged_module_table_is_refused_naming_the_part)
{
  using Record = unsigned char*;
  struct Case
  {
    const char* what;
    void (*damage)(Image_info_test& t, unsigned char* header, Record first, Record last);
    // Used as a printf format: a %llx stands where the case sets expect_address, and the messages
    // that would need an unknown address are cut off in front of it.
    const char* message; // follows "Damaged boot image: "
  } cases[] = {
    {"num_mods all ones",
     [](Image_info_test&, unsigned char* h, Record, Record) { store_le<unsigned>(h + Mod_header_field::num_mods, ~0u); },
     "4294967295 module records at "},
    {"records far away",
     [](Image_info_test&, unsigned char* h, Record, Record) { store_le<long long>(h + Mod_header_field::mods_offset, 1ll << 40); },
     "2 module records at "},
    {"records at an offset that wraps the address space",
     [](Image_info_test&, unsigned char* h, Record, Record) { store_le<long long>(h + Mod_header_field::mods_offset, -(1ll << 62) * 2); },
     "2 module records at "},
    {"records reach into a module",
     [](Image_info_test&, unsigned char*, Record first, Record) {
       // first + record_size is the second record, so module 0's contents now begin 8 bytes into
       // it and the two-record table overlaps them.
       store_le<long long>(first + Mod_info_field::start_offset, Mod_info_field::record_size + 8);
     },
     "2 module records at "},
    {"the loader's command line far away",
     [](Image_info_test&, unsigned char* h, Record, Record) { store_le<long long>(h + Mod_header_field::cmdline_offset, 1ll << 40); },
     "the loader's command line at "},
    {"the loader's command line before the payload",
     [](Image_info_test&, unsigned char* h, Record, Record) { store_le<long long>(h + Mod_header_field::cmdline_offset, -0x10000); },
     "the loader's command line at "},
    {"the loader's command line without its end",
     [](Image_info_test& t, unsigned char* h, Record first, Record) {
       unsigned char* contents = first + load_le<long long>(first + Mod_info_field::start_offset);
       // The string becomes the single byte x right in front of the lowest contents. Whatever NUL
       // might end it lies outside the module-info area, so the search for the end must stop at
       // that limit.
       contents[-1] = 'x';
       store_le<long long>(h + Mod_header_field::cmdline_offset, contents - 1 - h);
       t.expect_address = reinterpret_cast<unsigned long long>(contents - 1);
     },
     "the loader's command line at %llx has no end inside the module-info area"},
    {"a name far away",
     [](Image_info_test&, unsigned char*, Record, Record last) { store_le<long long>(last + Mod_info_field::name_offset, 1ll << 40); },
     "the name of module 1 at "},
    {"a name at an offset that wraps the address space",
     [](Image_info_test&, unsigned char*, Record, Record last) { store_le<long long>(last + Mod_info_field::name_offset, -(1ll << 62) * 2); },
     "the name of module 1 at "},
    {"a command line before the payload",
     [](Image_info_test&, unsigned char*, Record first, Record) { store_le<long long>(first + Mod_info_field::cmdline_offset, -0x100000); },
     "the command line of module 0 at "},
    {"a digest inside module contents",
     [](Image_info_test&, unsigned char*, Record first, Record last) {
       // The start offset counts from `first` but the digest offset from `last`; adding first -
       // last, which is minus one record size, names the same address from the other record.
       store_le<long long>(last + Mod_info_field::md5_offset, load_le<long long>(first + Mod_info_field::start_offset) + (first - last));
     },
     "the digest of module 1 at "},
    {"a second digest behind the image",
     [](Image_info_test& t, unsigned char*, Record, Record last) {
       // payload_end() is the first address behind the image, so this is the nearest position
       // behind it that has to be refused.
       store_le<long long>(last + Mod_info_field::second_md5_offset, t.image->payload_end() - reinterpret_cast<unsigned long long>(last));
     },
     "the second digest of module 1 at "},
    {"contents behind the image",
     [](Image_info_test& t, unsigned char*, Record first, Record) {
       store_le<long long>(first + Mod_info_field::start_offset, t.image->payload_end() - reinterpret_cast<unsigned long long>(first));
     },
     "the contents of module 0, 0x64 bytes at "},
    {"contents running past the image",
     [](Image_info_test&, unsigned char*, Record, Record last) { store_le<unsigned>(last + Mod_info_field::size, ~0u); },
     "the contents of module 1, 0xffffffff bytes at "},
    {"contents before the image",
     [](Image_info_test&, unsigned char*, Record first, Record) { store_le<long long>(first + Mod_info_field::start_offset, -(1ll << 30)); },
     "the contents of module 0, 0x64 bytes at "},
    {"an attribute block far away",
     [](Image_info_test&, unsigned char*, Record first, Record) { store_le<long long>(first + Mod_info_field::attrs_offset, 1ll << 40); },
     "the attribute block of module 0 at "},
    {"an attribute block inside module contents",
     [](Image_info_test&, unsigned char*, Record first, Record) {
       // Both offsets count from the same record, so the value can be copied without converting
       // it.
       store_le<long long>(first + Mod_info_field::attrs_offset, load_le<long long>(first + Mod_info_field::start_offset));
     },
     "the attribute block of module 0 at "},
    {"an attribute block without its end",
     [](Image_info_test& t, unsigned char*, Record, Record last) {
       unsigned char* contents = last + load_le<long long>(last + Mod_info_field::start_offset);
       // Module 0's 100 bytes fit in one alignment step, so they begin exactly one step below
       // module 1's contents.
       unsigned char* first_contents = contents - module_alignment;
       // The magic fills the last four bytes before the contents, so the tag byte of its first
       // record would already lie outside the area.
       std::memcpy(first_contents - 4, "ATTR", 4);
       store_le<long long>(last + Mod_info_field::attrs_offset, first_contents - 4 - last);
       t.expect_address = reinterpret_cast<unsigned long long>(first_contents - 4);
     },
     "the attribute block of module 1 at %llx has no end inside the module-info area"},
    {"the payload outside the image",
     [](Image_info_test& t, unsigned char*, Record, Record) {
       // Stored without the base, because the run adds it; the payload then starts at
       // payload_end().
       t.set(Image_info_field::payload_start, t.image->payload_end() - t.image->base());
     },
     "the payload at "},
    {"a second kernel",
     [](Image_info_test&, unsigned char*, Record, Record last) { store_le<unsigned long long>(last + Mod_info_field::flags, Mod_type_kernel); },
     "module 1 is a second kernel, after module 0"},
    {"a second kernel among flag bits the loader does not read",
     [](Image_info_test&, unsigned char*, Record, Record last) { store_le<unsigned long long>(last + Mod_info_field::flags, 0xf9); },
     "module 1 is a second kernel, after module 0"},
    {"the header behind the image",
     [](Image_info_test& t, unsigned char*, Record, Record) {
       t.set(Image_info_field::mod_header_offset, t.image->payload_end() - t.image->base());
     },
     "the module-info header at "},
  };
  for (const Case& c : cases)
    {
      image.emplace(machine, small_image());
      uart.output.clear();
      // Cleared so that an address from an earlier case cannot reach this one's message.
      expect_address = 0;
      unsigned char* header = reinterpret_cast<unsigned char*>(image->mod_header());
      c.damage(*this, header, record(0), record(1));

      char expected[160];
      std::snprintf(expected, sizeof expected, c.message, expect_address);
      EXPECT_TRUE(run()) << c.what;
      EXPECT_EQ(console().rfind(std::string("Damaged boot image: ") + expected, 0), 0u)
        << c.what << "\n" << console();
    }
}

// An empty module has no contents, so wherever its offset points (another packer's choice of 0
// names its own record) it bounds nothing, and the refusal names it as empty.
TEST_F(Image_info_test, an_empty_module_anywhere_is_refused_as_empty)
{
  struct Case
  {
    const char* what;
    // Counts from record 1. The header lies one header size and one record size below that record,
    // which gives the second value.
    long long start_offset;
  } cases[] = {
    {"at offset 0", 0},
    {"at the module-info header", -static_cast<long long>(Mod_header_field::size + Mod_info_field::record_size)},
  };
  for (const Case& c : cases)
    {
      image.emplace(machine, small_image());
      uart.output.clear();
      store_le<unsigned>(record(1) + Mod_info_field::size, 0);
      store_le<long long>(record(1) + Mod_info_field::start_offset, c.start_offset);
      // A zero size passes this stage even though the start points into the module-info area; the
      // refusal comes from reserve() below.
      ASSERT_FALSE(run()) << c.what << "\n" << console();
      init_regions_list();
      Boot_modules_image_mode modules;
      EXPECT_THROW(modules.reserve(), Rebooted) << c.what;
      EXPECT_EQ(console().rfind("Module 1 'root' empty, modules must not have zero size.\r\n", 0), 0u)
        << c.what << "\n" << console();
    }
}

} // namespace
