/*
 * Exercises scan_binary, which checks an ELF file, settles the offset by which it moves and enters
 * its segments in the regions list, and load_binary, which copies the segments to their shifted
 * addresses, releases the module's memory and returns the entry point. Tests build a file with
 * Elf_writer, put it into simulated RAM with place, run one or both steps and compare regions,
 * memory and console text. A load that has segments to copy needs the entries and the offset of
 * the scan before it. Fatal stops go through stopped, which returns the printed text. Regions and
 * console output outlive a case, so loops reset what the next case depends on.
 */
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf_loader.h"
#include "elf_faults.h"
#include "elf_load_test.h"
#include "elf_writer.h"
#include "memory/memory.h"
#include "memory/region_list.h"

namespace {

const char blocker_name[] = ".blocker";

// Takes a size, not a last address: 0x10 bytes at 0x40401000 end at 0x4040100f. The type matters,
// since a segment may not overlap an Arch entry but may overlap a Module one.
void block(unsigned long long begin, unsigned long long size)
{
  mem_manager->regions->add(Region::start_size(begin, size, blocker_name, Arch));
}

class Elf_loader : public Elf_load_test
{
protected:
  static bool has(const std::string& text, const std::string& part)
  {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(Elf_loader, refuses_foreign_headers_in_each_walk_with_the_walks_message)
{
  // Offsets into the ELF header: 1 is the second magic byte, 4 the class (1 is 32-bit), 5 the byte
  // order (2 is big-endian) and 0x12 the low byte of e_machine (0x3e is x86-64).
  struct Corruption
  {
    unsigned at;
    unsigned char value;
    const char* message;
  } corruptions[] = {
    {1, 'e', "no ELF executable"},
    {4, 1, "wrong ELF architecture"},
    {5, 2, "wrong ELF architecture"},
    {0x12, 0x3e, "wrong ELF architecture"},
  };
  // A scan goes through the file twice and a load once. The walks share the header messages but
  // wrap them in different text, which is how the test tells them apart.
  enum Walk
  {
    first_scan_walk,
    second_scan_walk,
    load_walk,
  };
  struct Case
  {
    Walk walk;
    const char* before; // the panic's text around the walk's message
    const char* after;
  } walks[] = {
    {first_scan_walk, "  Scanning kern.elf\r\n\r\nCould not gather load section infos (", ")\r\n"},
    {second_scan_walk, "\r\n\r\nThis is an invalid binary, fix it (", ").\r\n"},
    {load_walk, "  Loading kern.elf\r\nCan't load module (", ")\r\n\r\n"},
  };

  // Only the search for free memory runs between the two walks of a scan; breaking the file
  // there is the one way to let the first walk pass and the second fail.
  static unsigned char* corrupt_at;
  // Static, so that the lambda below can use both without a capture.
  static unsigned char corrupt_value;
  // Forces a move although the file would fit where it is linked, so that the scan searches for
  // free memory and reaches the accept_block hook.
  std::vector<unsigned char> reloc = attribute("reloc", "yes");

  for (const Corruption& c : corruptions)
    for (const Case& w : walks)
      {
        init_regions_list();
        uart.output.clear();
        std::vector<unsigned char> file = two_segments(ram + 0x100000, true).bytes();
        // For the second walk of the scan the file stays whole here; the hook breaks it later.
        if (w.walk == first_scan_walk || w.walk == load_walk)
          file[c.at] = c.value;
        Module m = place(file, module_at, "kern.elf", reloc, false);

        // The loader reads the module at m.start, so the hook has to patch that memory and not the
        // local vector.
        corrupt_at = reinterpret_cast<unsigned char*>(m.start) + c.at;
        corrupt_value = c.value;
        // Cleared in every round, or the hook of an earlier round would break this file as well.
        mem_manager->accept_block = nullptr;
        if (w.walk == second_scan_walk)
          mem_manager->accept_block = [](const Region&, int) {
            *corrupt_at = corrupt_value;
            // Accepts the block, so that the search succeeds and the scan goes on to its second
            // walk.
            return true;
          };

        unsigned long long offset = 1;
        std::string text = stopped([&] {
          if (w.walk == load_walk)
            load_binary(m, "[KERNEL]", 0);
          else
            scan_binary(m, Kern, offset, 0, 0x200000);
        });
        EXPECT_TRUE(has(text, std::string(w.before) + c.message + w.after))
          << c.at << " walk " << w.walk << "\n" << text;
      }
}

TEST_F(Elf_loader, skips_null_headers_and_segments_without_memory)
{
  Elf_writer w = two_segments(ram + 0x100000, false);
  // Both would overlap the blocker, and the null one would overwrite the marked RAM.
  w.add(PT_NULL, ram + 0x300000, Elf_writer::pattern(0x10));
  w.add(PT_LOAD, ram + 0x300000, {}, 0);
  block(ram + 0x300000, 0x1000);
  std::memset(machine.at(ram + 0x300000), 0xaa, 0x10);
  Module m = place(w.bytes(), module_at);

  // No valid move is by 1 byte, so the 0 expected afterwards proves that the scan set the offset.
  unsigned long long offset = 1;
  scan_binary(m, Root, offset, 0, 0);
  EXPECT_EQ(offset, 0u);
  // A line holds the first and last address, type, subtype, KIP flag and name. Ends are inclusive:
  // the first segment has 0x800 bytes, the second 0x2000.
  EXPECT_EQ(regions(), "40100000 401007ff 4 7 1 kern.elf\n"
                       "40101000 40102fff 4 7 1 kern.elf\n"
                       "40300000 40300fff 5 0 0 .blocker\n"
                       "41800000 41800b0f 3 0 0 .Module\n");
  load_binary(m, "[ROOTTASK]", offset);
  EXPECT_EQ(*machine.at(ram + 0x300000), 0xaa);
}

TEST_F(Elf_loader, copies_the_file_part_and_zeroes_the_rest_aligned_or_not)
{
  // Distances from an aligned address for the data in the file and for its destination. 3 and 5
  // misalign one side alone, while the last case shifts both by the same 4 bytes.
  struct Case
  {
    unsigned long long file_misalign;
    unsigned long long paddr_misalign;
  } cases[] = {{0, 0}, {3, 0}, {0, 5}, {4, 4}};
  for (const Case& c : cases)
    {
      init_regions_list();
      // With a misalignment of 5 the segment starts at ram + 0x200005, and the entry below is
      // rounded up to ram + 0x200008.
      unsigned long long dst = ram + 0x200000 + c.paddr_misalign;
      // The first instruction of the segment, whatever its own alignment.
      unsigned long long entry = (dst + 3) & ~3ull;
      Elf_writer w;
      w.header.e_entry = entry;
      std::vector<unsigned char> contents = Elf_writer::pattern(0x1800);
      // The file holds 0x1800 of the 0x3000 bytes in memory, so the load has to zero the other
      // 0x1800.
      w.add(PT_LOAD, dst, contents, 0x3000, 0x1000, PF_R | PF_W | PF_X, 8, c.file_misalign);
      Module m = place(w.bytes(), module_at);
      // Marks the segment and 0x10 bytes on either side. The zeroes must then have been written,
      // not found, and a copy that runs over either end changes a neighbouring marker.
      std::memset(machine.at(dst - 0x10), 0xaa, 0x3020);

      unsigned long long offset = 1;
      scan_binary(m, Veltor, offset, 0, 0);
      ASSERT_EQ(offset, 0u);
      EXPECT_EQ(load_binary(m, "[VELTOR]", offset), entry);

      EXPECT_EQ(std::memcmp(machine.at(dst), contents.data(), 0x1800), 0) << c.file_misalign;
      std::vector<unsigned char> zeroes(0x1800);
      EXPECT_EQ(std::memcmp(machine.at(dst + 0x1800), zeroes.data(), 0x1800), 0);
      EXPECT_EQ(*machine.at(dst - 1), 0xaa);
      EXPECT_EQ(*machine.at(dst + 0x3000), 0xaa);
    }
}

TEST_F(Elf_loader, a_one_byte_segment_is_entered_and_loaded)
{
  // The second case has no bytes in the file, so its one byte of memory must be zeroed.
  struct Case
  {
    std::vector<unsigned char> contents;
    unsigned char loaded;
  } cases[] = {{{0x5c}, 0x5c}, {{}, 0}};
  for (const Case& c : cases)
    {
      init_regions_list();
      uart.output.clear();
      Elf_writer w = two_segments(ram + 0x100000, false);
      w.add(PT_LOAD, ram + 0x104000, c.contents, 1, 0x1000, PF_R | PF_W);
      std::memset(machine.at(ram + 0x104000), 0xaa, 2);
      Module m = place(w.bytes(), module_at);

      unsigned long long offset = 1;
      scan_binary(m, Root, offset, 0, 0);
      // With inclusive ends, a region of one byte has the same first and last address.
      EXPECT_NE(regions().find("40104000 40104000 4 7 1 kern.elf\n"), std::string::npos)
        << regions();
      load_binary(m, "[ROOTTASK]", offset);
      EXPECT_EQ(*machine.at(ram + 0x104000), c.loaded);
      EXPECT_EQ(*machine.at(ram + 0x104001), 0xaa);
      EXPECT_EQ(console(), "  Scanning kern.elf\r\n  Loading kern.elf\r\n");
    }
}

TEST_F(Elf_loader, a_binary_that_fits_stays_and_prints_no_offset)
{
  Module m = place(two_segments(ram + 0x100000, true).bytes(), module_at);
  unsigned long long offset = 1;
  // The link address ram + 0x100000 is no multiple of 0x200000, yet the file stays: the minimum
  // alignment counts only for a move.
  scan_binary(m, Kern, offset, 0, 0x200000);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(load_binary(m, "[KERNEL]", offset), ram + 0x100040);
  EXPECT_EQ(console(), "  Scanning kern.elf\r\n  Loading kern.elf\r\n");
}

TEST_F(Elf_loader, reloc_moves_a_dynamic_binary_always_or_only_on_need)
{
  // A nonempty reloc value moves a dynamic binary even if it fits. An empty value acts like no
  // attribute, so the binary moves only on a conflict. Without a dynamic segment the file stays
  // put even when asked to move. The keys relocate and relo show that the name must match as a
  // whole, not by prefix.
  struct Case
  {
    const char* key;
    const char* value; // null: no attribute block
    bool dynamic;
    bool conflict;
    unsigned long long dest; // where the text segment ends up
  } cases[] = {
    {nullptr, nullptr, true, false, ram + 0x400000},
    {"reloc", "", true, false, ram + 0x400000},
    {"reloc", "", true, true, ram + 0x2000},
    {"reloc", "1", true, false, ram + 0x2000},
    {"reloc", "1", false, false, ram + 0x400000},
    {"relocate", "1", true, false, ram + 0x400000},
    {"relo", "1", true, false, ram + 0x400000},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      // The lowest free fit lies just above this.
      block(ram, 0x2000);
      // Hits the start of the second segment, so the binary cannot stay at its link address.
      if (c.conflict)
        block(ram + 0x401000, 0x10);
      std::vector<unsigned char> attrs;
      if (c.value)
        attrs = attribute(c.key, c.value);
      Module m = place(two_segments(ram + 0x400000, c.dynamic).bytes(), module_at, "kern.elf",
                       attrs);

      unsigned long long offset = 1;
      scan_binary(m, Root, offset, 0, 0);
      // Staying gives 0. Moving to ram + 0x2000 gives 0x2000 - 0x400000, a negative distance that
      // wraps in 64 bits.
      EXPECT_EQ(offset, c.dest - (ram + 0x400000))
        << (c.key ? c.key : "-") << "=" << (c.value ? c.value : "-") << " " << c.conflict;
    }
}

TEST_F(Elf_loader, a_conflict_without_a_dynamic_segment_is_a_region_overlap)
{
  block(ram + 0x401000, 0x10);
  Module m = place(two_segments(ram + 0x400000, false).bytes(), module_at);
  unsigned long long offset = 1;
  std::string text = stopped([&] { scan_binary(m, Root, offset, 0, 0); });
  // The region being added is printed first, then the entry already in its way. The text segment
  // does not touch the blocker, so the second segment is the one named.
  EXPECT_TRUE(has(text, "  New region for list regions:\t    [ 40401000,  40402fff] {     2000} "
                        "Root   kern.elf\r\n"
                        "  overlaps with:         \t    [ 40401000,  4040100f] {       10} "
                        "Arch   blocker\r\nRegions of list 'regions'\r\n"))
    << text;
  EXPECT_TRUE(has(text, "\r\nregion overlap\r\n")) << text;
}

TEST_F(Elf_loader, alignment_of_a_move_is_the_binarys_at_least_the_minimum)
{
  // The lowest free address, ram + 0x2000, is rounded up to the larger of the two alignments:
  // 0x1000 gives way to 0x200000, but 0x400000 wins over it. With both at 0 the binary goes to ram
  // + 0x2000 itself.
  struct Case
  {
    Type type;
    unsigned long long align;
    unsigned long long min_align;
    unsigned long long dest;
  } cases[] = {
    {Kern, 0x1000, 0x200000, ram + 0x200000},
    {Kern, 0x400000, 0x200000, ram + 0x400000},
    {Root, 0x10000, 0, ram + 0x10000},
    {Veltor, 0, 0, ram + 0x2000},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      // Without this block, ram itself would meet every alignment in the table and the cases could
      // not be told apart.
      block(ram, 0x2000);
      // Linked below the RAM: the binary must move up.
      Module m = place(two_segments(0x10000000, true, c.align).bytes(), module_at);
      unsigned long long offset = 0;
      scan_binary(m, c.type, offset, 0, c.min_align);
      EXPECT_EQ(offset, c.dest - 0x10000000) << std::hex << c.align;
    }
}

TEST_F(Elf_loader, a_move_down_prints_minus_and_shifts_the_entry)
{
  block(ram + 0x801000, 0x10);
  Module m = place(two_segments(ram + 0x800000, true).bytes(), module_at);
  unsigned long long offset = 0;
  scan_binary(m, Root, offset, 0, 0);
  // The lowest free fit is the start of RAM, 0x800000 below the link address, so the unsigned
  // offset wraps.
  EXPECT_EQ(offset, -0x800000ull);

  // The blocker stands for a module that start-up packs away before loading.
  mem_manager->regions->sub(Region::start_size(ram + 0x801000, 0x10));
  // The file's entry is ram + 0x800040; adding the wrapped offset brings it to ram + 0x40.
  EXPECT_EQ(load_binary(m, "[ROOTTASK]", offset), ram + 0x40);
  EXPECT_TRUE(has(console(), "  Loading kern.elf (offset -0x800000)\r\n"));
  EXPECT_EQ(std::memcmp(machine.at(ram), Elf_writer::pattern(0x800).data(), 0x800), 0);
}

TEST_F(Elf_loader, prints_the_offset_signed_and_returns_the_shifted_entry)
{
  // A move down is a large unsigned number: -0x1000ull is 0xfffffffffffff000, printed as minus
  // 0x1000, and adding it to the entry 0x40001234 wraps to 0x40000234.
  struct Case
  {
    unsigned long long offset;
    const char* line;
  } cases[] = {
    {0x1000, "  Loading [VELTOR] (offset +0x1000)\r\n"},
    {-0x1000ull, "  Loading [VELTOR] (offset -0x1000)\r\n"},
    {0x7ffffffffffffffe, "  Loading [VELTOR] (offset +0x7ffffffffffffffe)\r\n"},
    {0x7fffffffffffffff, "  Loading [VELTOR] (offset -0x8000000000000001)\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      // No segment is added, so the load copies nothing and looks up no region entries. That is
      // why any offset can be passed without a scan.
      Elf_writer w;
      w.header.e_entry = 0x40001234;
      // The module has no name, so the load prints its second argument in place of one.
      Module m = place(w.bytes(), module_at, nullptr, {}, false);
      EXPECT_EQ(load_binary(m, "[VELTOR]", c.offset), 0x40001234 + c.offset);
      EXPECT_EQ(console(), c.line);
    }
}

TEST_F(Elf_loader, region_entries_carry_type_subtype_and_kip_flag_per_binary)
{
  // Only Root carries subtype 7, and the KIP flag is set for Veltor and Root but not for Kern. A
  // module without a name is entered as .[Unknown].
  struct Case
  {
    Type type;
    const char* name;
    const char* entries;
  } cases[] = {
    {Kern, "kern.elf", "40100000 401007ff 1 0 0 kern.elf\n40101000 40102fff 1 0 0 kern.elf\n"},
    {Veltor, "veltor", "40100000 401007ff 2 0 1 veltor\n40101000 40102fff 2 0 1 veltor\n"},
    {Root, "root", "40100000 401007ff 4 7 1 root\n40101000 40102fff 4 7 1 root\n"},
    {Root, nullptr, "40100000 401007ff 4 7 1 .[Unknown]\n40101000 40102fff 4 7 1 .[Unknown]\n"},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      Module m = place(two_segments(ram + 0x100000, true).bytes(), module_at, c.name);
      unsigned long long offset = 1;
      scan_binary(m, c.type, offset, 0, 0);
      std::string module_entry = "41800000 41800b0f 3 0 0 .Module\n";
      EXPECT_EQ(regions(), c.entries + module_entry);
      for (const Region& r : *mem_manager->regions)
        if (r.type() == c.type && c.name)
          {
            EXPECT_EQ(r.name(), c.name);
          }

      // Loading names the entries again, by the module that is loaded.
      mem_manager->regions->begin()->name(blocker_name);
      load_binary(m, "[X]", offset);
      // The module's own entry is gone as well, because the load releases the file's memory.
      EXPECT_EQ(regions(), c.entries);
    }
}

TEST_F(Elf_loader, a_segment_over_a_module_region_is_accepted)
{
  // Its 0x4000 bytes cover the destination of both segments. The test stops after the scan, as a
  // load would write over this module.
  Module other = place(Elf_writer::pattern(0x4000), ram + 0x100000, "other");
  Module m = place(two_segments(ram + 0x100000, true).bytes(), module_at);
  unsigned long long offset = 1;
  scan_binary(m, Kern, offset, 0, 0x200000);
  EXPECT_EQ(offset, 0u);
  // Segment and module entries stand side by side although they overlap, so entries of the list
  // need not be disjoint after a scan.
  EXPECT_EQ(regions(), "40100000 401007ff 1 0 0 kern.elf\n"
                       "40101000 40102fff 1 0 0 kern.elf\n"
                       "40100000 40103fff 3 0 0 .Module\n"
                       "41800000 41800b0f 3 0 0 .Module\n");
  EXPECT_EQ(other.start, ram + 0x100000);
}

// Refused by the scan, before the modules are packed and other binaries written; the load
// keeps the same check for callers that did not scan.
TEST_F(Elf_loader, outside_ram_without_a_way_to_move_stops_the_scan_and_the_load)
{
  Module m = place(two_segments(0x10000000, false).bytes(), module_at);
  std::string entries = regions();
  // The range in this message has an exclusive end: 10000000 - 10000800 is the first segment with
  // its 0x800 bytes. The scan stops there and does not report the second.
  const char* refusal = "To be loaded binary region is out of memory region.\r\n"
                        " Binary region: 10000000 - 10000800\r\n"
                        "  RAM: 0000000040000000 - 0000000041ffffff: 32768kB\r\n"
                        "Binary outside memory\r\n";
  unsigned long long offset = 1;
  std::string text = stopped([&] { scan_binary(m, Root, offset, 0, 0); });
  EXPECT_TRUE(has(text, std::string("  Scanning kern.elf\r\n") + refusal)) << text;
  EXPECT_EQ(regions(), entries);

  // Dropped so that the refusal printed by the scan cannot satisfy the check of the load.
  uart.output.clear();
  text = stopped([&] { load_binary(m, "[ROOTTASK]", 0); });
  EXPECT_TRUE(has(text, std::string("  Loading kern.elf\r\n") + refusal)) << text;
}

TEST_F(Elf_loader, a_move_without_room_stops)
{
  // No free RAM at all; or a binary from address 0 to the last one, whose size has no 64-bit
  // value.
  Elf_writer everywhere = two_segments(0, true);
  // This segment ends at the last 64-bit address. Last minus first plus one is 2^64, which wraps
  // to 0 and must not pass for a size that fits anywhere.
  everywhere.segments[1].p_paddr = 0xfffffffffffff000;
  everywhere.segments[1].p_memsz = 0x1000;
  struct Case
  {
    const char* what;
    Elf_writer file;
    bool ram_full;
  } cases[] = {
    {"ram full", two_segments(ram + 0x100000, true), true},
    {"spans everything", everywhere, false},
  };
  std::vector<unsigned char> reloc = attribute("reloc", "1");
  for (const Case& c : cases)
    {
      init_regions_list();
      uart.output.clear();
      if (c.ram_full)
        block(ram, ram_size);
      Module m = place(c.file.bytes(), module_at, "kern.elf", reloc, false);
      unsigned long long offset = 1;
      EXPECT_TRUE(has(stopped([&] { scan_binary(m, Root, offset, 0, 0); }),
                      "Not enough free memory to load binary\r\n"))
        << c.what;
    }
}

TEST_F(Elf_loader, a_segment_without_its_region_entry_stops_the_load)
{
  // No scan runs here, so the list has the module's entry but none for the segments. The load
  // looks an entry up by the segment's address and stops at the first one.
  Module m = place(two_segments(ram + 0x100000, false).bytes(), module_at);
  std::string text = stopped([&] { load_binary(m, "[KERNEL]", 0); });
  EXPECT_TRUE(has(text, "could not find 40100000\r\nRegions of list 'regions'\r\n")) << text;
  EXPECT_TRUE(has(text, "Oops: region for module not found\r\n\r\n")) << text;
}

TEST_F(Elf_loader, loading_releases_the_modules_memory)
{
  // The file has 0xb10 bytes, which round up to 0x1000. In the last case the module's region is
  // larger than that, so only its first page is released and the entry then starts at 41801000.
  struct Case
  {
    unsigned long long region_size;
    const char* left; // the module's entries after loading
  } cases[] = {
    {0, ""},      // exactly the file: the page-rounded range is not contained, the exact one is
    {0x1000, ""}, // page-rounded
    {0x3000, "41801000 41802fff 3 0 0 .Module\n"},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      Module m = place(two_segments(ram + 0x100000, false).bytes(), module_at, "kern.elf", {},
                       true, c.region_size);
      unsigned long long offset = 1;
      scan_binary(m, Root, offset, 0, 0);
      load_binary(m, "[ROOTTASK]", offset);
      EXPECT_EQ(regions(), std::string("40100000 401007ff 4 7 1 kern.elf\n"
                                       "40101000 40102fff 4 7 1 kern.elf\n")
                             + c.left)
        << c.region_size;
    }
}

// Every refusal comes before the first byte is written, in the scan and in the load alike: the
// simulated RAM and the regions list stay as they were.
TEST_F(Elf_loader, broken_files_are_refused_before_anything_changes)
{
  // Both buffers hold the whole simulated RAM of 32 MiB, so they are allocated once and reused for
  // every fault.
  std::vector<unsigned char> before(ram_size);
  std::vector<unsigned char> after(ram_size);
  for (const Elf_fault& fault : elf_faults)
    {
      init_regions_list();
      // Starts from a file without faults, so that a refusal can come only from the one fault put
      // in next.
      Elf_writer w = faultless_file();
      fault.corrupt(w);
      Module m = place(w.bytes(), module_at, "broken.elf");
      std::string entries = regions();
      // Taken after place, so that the module's own bytes belong to the state that must not
      // change.
      std::memcpy(before.data(), machine.at(ram), ram_size);

      unsigned long long offset = 1;
      std::string expected = std::string(ELF_INVALID_MODULE("broken.elf")) + fault.text;
      EXPECT_TRUE(has(stopped([&] { scan_binary(m, Root, offset, 0, 0); }), expected))
        << fault.what;
      EXPECT_EQ(regions(), entries) << fault.what;
      uart.output.clear();
      // Called without a successful scan, so the segments have no region entries. The expected
      // text shows that the file's faults are checked before the entries are looked up.
      EXPECT_TRUE(has(stopped([&] { load_binary(m, "[ROOTTASK]", 0); }), expected))
        << fault.what;
      // One comparison after both calls covers the scan and the load together.
      std::memcpy(after.data(), machine.at(ram), ram_size);
      EXPECT_TRUE(before == after) << fault.what;
      uart.output.clear();
    }
}

// Only an alignment at or above the minimum is the binary's own and must be a power of two; a
// smaller one gives way to the minimum whatever its value.
TEST_F(Elf_loader, a_binary_to_be_moved_needs_a_power_of_two_alignment_at_or_above_the_minimum)
{
  // 0x3000 is refused with a minimum of 0 but gives way to 0x200000, as does 0x1ffff. 0x300000
  // lies above that minimum and has two bits set, so it is refused.
  struct Case
  {
    unsigned long long align;
    unsigned long long min_align;
    unsigned long long offset; // 0: refused
  } cases[] = {
    {0x3000, 0, 0},
    {0x18000, 0, 0},
    {0x300000, 0x200000, 0},
    {0x3000, 0x200000, ram - 0x10000000},
    {0x1ffff, 0x200000, ram - 0x10000000},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      uart.output.clear();
      Module m = place(two_segments(0x10000000, true, c.align).bytes(), module_at);
      unsigned long long offset = 1;
      // 0 can stand for a refusal because a file linked at 0x10000000 lies outside RAM and would
      // have to move.
      if (c.offset)
        {
          scan_binary(m, Kern, offset, 0, c.min_align);
          EXPECT_EQ(offset, c.offset) << std::hex << c.align;
          continue;
        }
      std::string text = stopped([&] { scan_binary(m, Kern, offset, 0, c.min_align); });
      char expected[160];
      std::snprintf(expected, sizeof expected,
                    "Invalid ELF module 'kern.elf': its largest p_align 0x%llx is not a power "
                    "of two, so it cannot be moved",
                    c.align);
      EXPECT_TRUE(has(text, expected)) << text;
      // Only the module's entry is left, so the refusal comes before a segment is entered.
      EXPECT_EQ(regions(), "41800000 41800b0f 3 0 0 .Module\n");
    }
}

} // namespace
