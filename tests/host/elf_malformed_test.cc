/*
 * Puts hand-built ELF files through the scan and the load and holds the console text, the returned
 * entry and all of RAM against what a table row expects. A row's function edits an Elf_writer,
 * whose bytes are cut if asked and placed as a module beside two occupied regions. A stop arrives
 * as a thrown Rebooted, a load as an offset and an entry. RAM is filled and copied before each
 * run, because the checks for stray writes compare against that copy.
 */
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf_loader.h"
#include "elf/elf_segments.h"
#include "elf_faults.h"
#include "elf_load_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"

// Each file breaks one field of `faultless_file()` (two small RWX segments at the start of RAM)
// or states a valid file in an unusual way. The scan and the load run as start-up runs them;
// a file ends in its named stop with not one byte of RAM changed, or it loads, and then only
// the bytes of its segments have changed.

namespace {

// Present in every run: the loader's own image and another module's contents.
constexpr unsigned long long loader_at = ram + 0x1000000;
constexpr unsigned long long other_module_at = ram + 0x1400000;
// Where movable files are linked: below RAM, so that they must move.
constexpr unsigned long long below_ram = 0x10000000;

// The first address past RAM: a segment of 0x10 bytes at ram_end - 0x10 still fits, while one at
// ram_end - 0xf has its last byte outside.
constexpr unsigned long long ram_end = ram + ram_size;
const char loader_name[] = ".quillmark";

// The whole file links below RAM and carries a dynamic segment: the scan must move it.
void movable(Elf_writer& w)
{
  // Distances between segments are kept: the one at ram + 0x1000 goes to 0x10001000. The dynamic
  // segment is added after this loop, since its address is already given below RAM and must not be
  // shifted again.
  for (Elf64_Phdr& p : w.segments)
    p.p_paddr = p.p_vaddr = p.p_paddr - ram + below_ram;
  // Left at its old address, the entry would lie outside the shifted segments, and the scan would
  // stop for that reason instead of moving the file.
  w.header.e_entry = below_ram;
  w.add(PT_DYNAMIC, below_ram + 0x1000, Elf_writer::pattern(0x10), 0x10, 8, PF_R | PF_W);
}

// The loop follows movable() so that the dynamic header gets the alignment too; the largest
// p_align counts, and a header left out could hide a value of 0.
void movable_aligned(Elf_writer& w, unsigned long long align)
{
  movable(w);
  // The rows show how the value is judged: 0 is accepted, 2^63 is a power of two but leaves no
  // place in RAM to move to, and 0x3000 stops a root task yet loads as the kernel.
  for (Elf64_Phdr& p : w.segments)
    p.p_align = align;
}

// Rows fill these members by position, so a kernel row has to write its cut of 0 as well, and a
// new member belongs at the end.
struct Elf_case
{
  const char* what;
  void (*corrupt)(Elf_writer&);
  // The text the stop prints, or null where the file loads.
  const char* stop;
  // The file is cut to this many bytes (0: whole).
  unsigned long long cut = 0;
  // Scanned as the kernel, with its 2 MiB minimum alignment, instead of as a root task.
  bool kernel = false;
};

// Has to expand to string literals, because the rows join their own text to it. The name must
// match the one given to place(), or the stop texts would not be found.
#define INVALID ELF_INVALID_MODULE("broken.elf")

void keep(Elf_writer&) {}

// The unbroken file has 0x220 bytes: a 64-byte header, two program headers of 56 bytes from 0x40,
// and 0x10 bytes of contents each at 0x200 and 0x210. The segments lie at ram (0x40000000), where
// the entry is too, and at ram + 0x1000. The short files fix the order of checks: 3 bytes fail on
// the magic, 5 bytes with a 32-bit class report the architecture, and only then does the header's
// length count. A stop is searched for as a substring, so a row may give just its start.
const Elf_case malformed_elves[] = {
  // Identification and file header.
  {"magic byte 0", [](Elf_writer& w) { w.header.e_ident[0] = 0; }, elf_no_executable},
  {"magic byte 3", [](Elf_writer& w) { w.header.e_ident[3] = 'f'; }, elf_no_executable},
  {"cut inside the magic", keep, elf_no_executable, 3},
  {"32-bit class", [](Elf_writer& w) { w.header.e_ident[EI_CLASS] = ELFCLASS32; },
   elf_wrong_architecture},
  {"class 0", [](Elf_writer& w) { w.header.e_ident[EI_CLASS] = 0; }, elf_wrong_architecture},
  {"class 3", [](Elf_writer& w) { w.header.e_ident[EI_CLASS] = 3; }, elf_wrong_architecture},
  {"a 32-bit header of 52 bytes", [](Elf_writer& w) { w.header.e_ident[EI_CLASS] = ELFCLASS32; },
   elf_wrong_architecture, 52},
  {"a 32-bit file cut behind its class", [](Elf_writer& w) { w.header.e_ident[EI_CLASS] = 1; },
   elf_wrong_architecture, 5},
  {"big-endian", [](Elf_writer& w) { w.header.e_ident[EI_DATA] = ELFDATA2MSB; },
   elf_wrong_architecture},
  {"data 0", [](Elf_writer& w) { w.header.e_ident[EI_DATA] = 0; }, elf_wrong_architecture},
  {"machine x86-64", [](Elf_writer& w) { w.header.e_machine = EM_X86_64; }, elf_wrong_architecture},
  {"machine 0", [](Elf_writer& w) { w.header.e_machine = 0; }, elf_wrong_architecture},
  {"machine 0xffff", [](Elf_writer& w) { w.header.e_machine = 0xffff; }, elf_wrong_architecture},
  {"cut behind the magic", keep, INVALID "the file header needs 64 bytes, the module has 4", 4},
  {"cut one byte into the header's last field", keep,
   INVALID "the file header needs 64 bytes, the module has 63", 63},
  {"relocatable object", [](Elf_writer& w) { w.header.e_type = ET_REL; },
   INVALID "it is a relocatable object (e_type 1), not an executable"},
  {"core file", [](Elf_writer& w) { w.header.e_type = ET_CORE; },
   INVALID "it is a core file (e_type 4), not an executable"},
  {"no file type", [](Elf_writer& w) { w.header.e_type = ET_NONE; },
   INVALID "it is of no file type (e_type 0), not an executable"},
  {"an OS-specific file type", [](Elf_writer& w) { w.header.e_type = ET_LOOS; },
   INVALID "it is of an unknown file type (e_type 65024), not an executable"},
  {"position-independent executable", [](Elf_writer& w) { w.header.e_type = ET_DYN; }, nullptr},
  {"e_version 0", [](Elf_writer& w) { w.header.e_version = 0; }, nullptr},
  {"another OS ABI", [](Elf_writer& w) { w.header.e_ident[EI_OSABI] = 97; }, nullptr},
  {"section headers nowhere",
   [](Elf_writer& w) {
     w.header.e_shoff = ~0ull;
     w.header.e_shnum = 0xffff;
     w.header.e_shentsize = 1;
     w.header.e_shstrndx = 0xfffe;
   },
   nullptr},
  {"e_ehsize 0 and every flag",
   [](Elf_writer& w) {
     w.header.e_ehsize = 0;
     w.header.e_flags = ~0u;
   },
   nullptr},

  // The entry point: the kernel's by the segments' physical addresses, the other programs' by
  // their virtual addresses; PF_X plays no part, and an instruction is 4-byte aligned.
  {"entry 0", [](Elf_writer& w) { w.header.e_entry = 0; },
   INVALID "its entry 0x0 lies outside its loadable segments' virtual addresses"},
  {"entry one past the last segment", [](Elf_writer& w) { w.header.e_entry = ram + 0x1010; },
   INVALID "its entry 0x40001010 lies outside its loadable segments' virtual addresses"},
  {"kernel entry one past the last segment", [](Elf_writer& w) { w.header.e_entry = ram + 0x1010; },
   INVALID "its entry 0x40001010 lies outside its loadable segments' physical addresses", 0, true},
  {"entry in the gap between segments", [](Elf_writer& w) { w.header.e_entry = ram + 0x10; },
   INVALID "its entry 0x40000010 lies outside"},
  {"entry on the last word of a segment", [](Elf_writer& w) { w.header.e_entry = ram + 0x100c; },
   nullptr},
  {"entry all ones", [](Elf_writer& w) { w.header.e_entry = ~0ull; },
   INVALID "its entry 0xffffffffffffffff lies outside"},
  {"entry in a segment that is not executable",
   [](Elf_writer& w) {
     w.segments[1].p_flags = PF_R | PF_W;
     w.header.e_entry = ram + 0x1000;
   },
   nullptr},
  {"kernel without an executable segment",
   [](Elf_writer& w) {
     for (Elf64_Phdr& p : w.segments)
       p.p_flags = PF_R;
   },
   nullptr, 0, true},
  {"entry in a segment without memory",
   [](Elf_writer& w) { w.segments[0].p_filesz = w.segments[0].p_memsz = 0; },
   INVALID "its entry 0x40000000 lies outside"},
  {"entry in the kernel information segment",
   [](Elf_writer& w) { w.segments[0].p_type = Segment_kind::kernel_info; },
   INVALID "its entry 0x40000000 lies outside"},
  {"kernel entry only in the virtual addresses",
   [](Elf_writer& w) {
     // The virtual addresses go to 0xffff000040000000 and up while p_paddr stays at 0x40000000. An
     // entry in the first range is refused, as the kernel is checked against the second.
     for (Elf64_Phdr& p : w.segments)
       p.p_vaddr += 0xffff000000000000;
     w.header.e_entry = w.segments[0].p_vaddr;
   },
   INVALID "its entry 0xffff000040000000 lies outside its loadable segments' physical addresses",
   0, true},
  {"root task entry in the virtual addresses, linked apart from its load address",
   [](Elf_writer& w) {
     // Shifts the virtual addresses by 0x800000. Segment 1 then covers 0x40801000 to 0x4080100f,
     // and the entry 0x40801008 lies in it although the segment is loaded elsewhere.
     for (Elf64_Phdr& p : w.segments)
       p.p_vaddr += 0x40800000 - ram;
     w.header.e_entry = w.segments[1].p_vaddr + 8;
   },
   nullptr},
  {"root task entry only in the physical addresses",
   [](Elf_writer& w) {
     for (Elf64_Phdr& p : w.segments)
       p.p_vaddr += 0x40800000 - ram;
   },
   INVALID "its entry 0x40000000 lies outside its loadable segments' virtual addresses"},
  {"a virtual range that wraps past the top",
   [](Elf_writer& w) {
     // Adding the 0x10 bytes of memory wraps to 8. Entry 4 is below that end and a multiple of 4,
     // so a check that let the range continue at 0 would accept it.
     w.segments[0].p_vaddr = 0xfffffffffffffff8;
     w.header.e_entry = 4;
   },
   INVALID "its entry 0x4 lies outside"},
  {"entry 2 bytes into an instruction", [](Elf_writer& w) { w.header.e_entry = ram + 0x1002; },
   INVALID "its entry 0x40001002 is not a multiple of 4"},
  {"kernel entry 1 byte into an instruction", [](Elf_writer& w) { w.header.e_entry = ram + 1; },
   INVALID "its entry 0x40000001 is not a multiple of 4", 0, true},

  // The program-header table.
  {"e_phnum 0", [](Elf_writer& w) { w.header.e_phnum = 0; }, INVALID "it has no loadable segment"},
  {"e_phentsize 0", [](Elf_writer& w) { w.header.e_phentsize = 0; },
   INVALID "program header size 0 is below 56 bytes"},
  {"table one byte past the end", [](Elf_writer& w) { w.header.e_phoff = 0x220 - 111; },
   INVALID "program headers at 0x1b1, 2 of 56 bytes, lie outside the module's 0x220 bytes"},
  {"table at the end", [](Elf_writer& w) { w.header.e_phoff = 0x220; },
   INVALID "program headers at 0x220, 2 of 56 bytes, lie outside"},
  {"cut behind the file header", keep,
   INVALID "program headers at 0x40, 2 of 56 bytes, lie outside the module's 0x40 bytes", 64},
  {"cut inside the second program header", keep,
   INVALID "program headers at 0x40, 2 of 56 bytes, lie outside the module's 0x94 bytes",
   64 + 56 + 28},
  {"cut behind the program headers", keep,
   INVALID "segment 0's contents at 0x200, 0x10 bytes, lie outside the module's 0x200 bytes",
   0x200},
  {"cut one byte short of the last contents", keep,
   INVALID "segment 1's contents at 0x210, 0x10 bytes, lie outside the module's 0x21f bytes",
   0x21f},
  {"only the first program header counted", [](Elf_writer& w) { w.header.e_phnum = 1; }, nullptr},
  {"every program header null",
   [](Elf_writer& w) {
     for (Elf64_Phdr& p : w.segments)
       p.p_type = PT_NULL;
   },
   INVALID "it has no loadable segment"},

  // Loadable segments.
  {"no contents, p_offset anywhere",
   [](Elf_writer& w) {
     // With p_filesz at 0 there is nothing to fetch, so the offset is not held against the
     // module's size; p_memsz stays at 0x10.
     w.segments[1].p_offset = ~0ull;
     w.segments[1].p_filesz = 0;
   },
   nullptr},
  {"no memory, the rest anywhere",
   [](Elf_writer& w) {
     // A p_memsz of 0 takes the segment out of the load before its other fields count. With
     // memory, an offset past the file or an address outside RAM would each stop it.
     Elf64_Phdr& p = w.add(PT_LOAD, 0, {});
     p.p_offset = ~0ull;
     p.p_paddr = ~0ull;
     p.p_filesz = 0x100;
   },
   nullptr},
  {"memory beyond the contents", [](Elf_writer& w) { w.segments[1].p_memsz = 0x2000; }, nullptr},
  {"ends on the last byte of RAM",
   [](Elf_writer& w) { w.segments[1].p_paddr = ram_end - 0x10; }, nullptr},
  {"one byte past the end of RAM",
   [](Elf_writer& w) { w.segments[1].p_paddr = ram_end - 0xf; },
   elf_outside_ram},
  {"below RAM, not movable", [](Elf_writer& w) { w.segments[1].p_paddr = below_ram; },
   elf_outside_ram},
  {"below RAM and movable", movable, nullptr},
  {"two segments at one address", [](Elf_writer& w) { w.segments[1].p_paddr = ram; },
   elf_region_overlap},
  {"segments sharing one byte", [](Elf_writer& w) { w.segments[1].p_paddr = ram + 0xf; },
   elf_region_overlap},
  {"segments back to back", [](Elf_writer& w) { w.segments[1].p_paddr = ram + 0x10; }, nullptr},
  {"over the loader", [](Elf_writer& w) { w.segments[1].p_paddr = loader_at + 0x800; },
   elf_region_overlap},
  {"over the loader, movable",
   [](Elf_writer& w) {
     // Both segments fall into the 0x10000 bytes held by the loader, the second at 0x41000800. The
     // dynamic segment makes the difference to the row above: the file is moved instead of
     // stopped.
     w.segments[0].p_paddr = w.segments[0].p_vaddr = w.header.e_entry = loader_at;
     w.segments[1].p_paddr = w.segments[1].p_vaddr = loader_at + 0x800;
     w.add(PT_DYNAMIC, ram + 0x1000, Elf_writer::pattern(0x10), 0x10, 8, PF_R | PF_W);
   },
   nullptr},
  // Modules are packed out of the way before any segment is written.
  {"over another module", [](Elf_writer& w) { w.segments[1].p_paddr = other_module_at; }, nullptr},

  // The alignment of a moved binary.
  {"moved with p_align 0", [](Elf_writer& w) { movable_aligned(w, 0); }, nullptr},
  {"moved kernel with p_align 0", [](Elf_writer& w) { movable_aligned(w, 0); }, nullptr, 0, true},
  {"moved with p_align 2^63", [](Elf_writer& w) { movable_aligned(w, 1ull << 63); },
   elf_no_free_memory},
  {"moved with p_align all ones", [](Elf_writer& w) { movable_aligned(w, ~0ull); },
   INVALID "its largest p_align 0xffffffffffffffff is not a power of two, so it cannot be moved"},
  {"moved with p_align 0x3000", [](Elf_writer& w) { movable_aligned(w, 0x3000); },
   INVALID "its largest p_align 0x3000 is not a power of two"},
  {"moved kernel with p_align 0x3000", [](Elf_writer& w) { movable_aligned(w, 0x3000); }, nullptr,
   0, true},
  {"moved kernel with p_align 4 MiB", [](Elf_writer& w) { movable_aligned(w, 0x400000); }, nullptr,
   0, true},

  // Headers the loader does not read.
  {"a note outside the file",
   [](Elf_writer& w) {
     Elf64_Phdr& p = w.add(PT_NOTE, 0, Elf_writer::pattern(4));
     p.p_offset = 0x100000;
     p.p_filesz = ~0ull;
   },
   nullptr},
  {"a note larger in the file than in memory",
   [](Elf_writer& w) { w.add(PT_NOTE, 0, Elf_writer::pattern(0x20)).p_memsz = 1; }, nullptr},
  {"a dynamic segment outside the file",
   [](Elf_writer& w) {
     Elf64_Phdr& p = w.add(PT_DYNAMIC, ram + 0x1000, Elf_writer::pattern(0x10));
     // Adding the 0x10 bytes of contents wraps to 0xb, a position inside the file; the offset is
     // not checked for this kind.
     p.p_offset = ~0ull - 4;
   },
   nullptr},
  {"a stack header spanning everything",
   [](Elf_writer& w) {
     // Address plus size wraps here too, yet the file loads; the kernel information segment in the
     // last row is refused for the same thing.
     Elf64_Phdr& p = w.add(PT_GNU_STACK, ~0ull, {});
     p.p_memsz = ~0ull;
     p.p_offset = ~0ull;
   },
   nullptr},
  {"a TLS template larger in the file than in memory",
   [](Elf_writer& w) { w.add(PT_TLS, ram + 0x1000, Elf_writer::pattern(8)).p_memsz = 4; }, nullptr},
  {"an interpreter outside the file",
   [](Elf_writer& w) { w.add(PT_INTERP, 0, Elf_writer::pattern(8)).p_offset = 0x7fffffff; },
   nullptr},
  {"an options segment with its contents outside the file",
   [](Elf_writer& w) {
     Elf64_Phdr& p = w.add(Segment_kind::kernel_options, ram + 0x1000, Elf_writer::pattern(8));
     p.p_offset = ~0ull;
   },
   nullptr},
  {"a kernel information segment past the address space",
   [](Elf_writer& w) {
     // 0xfffffffffffff000 plus 0x2000 wraps to 0x1000. The text counts from 0 and the unbroken
     // file has two segments, so this one is segment 2.
     Elf64_Phdr& p = w.add(Segment_kind::kernel_info, 0xfffffffffffff000, {});
     p.p_memsz = 0x2000;
   },
   INVALID "segment 2 at 0xfffffffffffff000 with p_memsz 0x2000 runs past the end of the address "
           "space"},
};

class Elf_malformed : public Elf_load_test
{
protected:
  struct Outcome
  {
    bool loaded;
    unsigned long long offset;
    unsigned long long entry;
  };

  // Scans and, if the scan passes, loads the file as start-up would; false if it stopped.
  Outcome run(const Module& m, bool kernel)
  {
    // The offset starts at 1, which is no multiple of 2 MiB, so a kernel scan that leaves it
    // unwritten fails the alignment check after the load.
    Outcome o{false, 1, 0};
    try
      {
        scan_binary(m, kernel ? Kern : Root, o.offset, 0, kernel ? 0x200000 : 0);
        o.entry = load_binary(m, kernel ? "[KERNEL]" : "[ROOTTASK]", o.offset);
        // Set last, so that a stop in either call leaves it false. The catch has nothing to add,
        // as the reason is in the console text.
        o.loaded = true;
      }
    catch (const Rebooted&)
      {
      }
    return o;
  }

  // The stretches of RAM between the loadable segments, as offsets, that differ from `before`.
  std::string writes_outside(const std::vector<unsigned char>& before, Ranges allowed)
  {
    std::sort(allowed.begin(), allowed.end());
    std::string found;
    // The first offset neither compared nor allowed so far. For segments of 0x10 bytes at offsets
    // 0 and 0x1000, the stretches compared are [16, 4096) and [4112, ram_size).
    unsigned long long at = 0;
    auto compare_up_to = [&](unsigned long long end) {
      const unsigned char* now = machine.at(ram);
      if (end > at && std::memcmp(now + at, before.data() + at, end - at) != 0)
        found += "[" + std::to_string(at) + ", " + std::to_string(end) + ") ";
    };
    for (const auto& [begin, end] : allowed)
      {
        compare_up_to(std::max(at, std::min(begin - ram, ram_size)));
        // The larger value wins, so a range nested in an earlier one does not move the position
        // back. The cap at ram_size keeps memcmp() inside RAM and the copy.
        at = std::max(at, std::min(end - ram, ram_size));
      }
    compare_up_to(ram_size);
    return found;
  }
};

TEST_F(Elf_malformed, each_file_stops_by_name_before_writing_or_loads_only_its_segments)
{
  std::vector<Elf_case> table(std::begin(malformed_elves), std::end(malformed_elves));
  // The walk's own refusals, shared with its tests, end the same way here.
  std::vector<std::string> walk_texts;
  // The table keeps bare pointers into these strings, so the list is completed before c_str() is
  // called and must live until the last row has run. Growing it later could move the characters of
  // short strings.
  walk_texts.reserve(elf_faults.size());
  for (const Elf_fault& f : elf_faults)
    walk_texts.push_back(std::string(INVALID) + f.text);
  for (size_t i = 0; i < elf_faults.size(); ++i)
    table.push_back({elf_faults[i].what, elf_faults[i].corrupt, walk_texts[i].c_str()});

  std::vector<unsigned char> before(ram_size);
  for (const Elf_case& c : table)
    {
      // A fresh list for each row, or regions left from the row before could show up as overlaps.
      init_regions_list();
      mem_manager->regions->add(Region::start_size(loader_at, 0x10000, loader_name, Boot));
      mem_manager->regions->add(Region::start_size(other_module_at, 0x1000, module_region_name, Boot));
      uart.output.clear();
      // A pattern other than 0 makes stray zeroing visible as well as stray copying.
      std::memset(machine.at(ram), 0xa5, ram_size);

      Elf_writer w = faultless_file();
      c.corrupt(w);
      std::vector<unsigned char> file = w.bytes();
      if (c.cut)
        file.resize(c.cut);
      Module m = place(file, module_at, "broken.elf");
      // Copied after place(), so that whatever placing the module wrote belongs to the starting
      // state and does not count as a change.
      std::memcpy(before.data(), machine.at(ram), ram_size);

      Outcome o = run(m, c.kernel);
      std::string text = console();
      if (c.stop)
        {
          EXPECT_FALSE(o.loaded) << c.what;
          EXPECT_NE(text.find(c.stop), std::string::npos) << c.what << "\n" << text;
          EXPECT_EQ(std::memcmp(before.data(), machine.at(ram), ram_size), 0) << c.what;
          continue;
        }

      // Ends the whole test on failure, since the checks that follow need the offset and entry of
      // a completed load.
      ASSERT_TRUE(o.loaded) << c.what << "\n" << text;
      EXPECT_EQ(o.entry, w.header.e_entry + o.offset) << c.what;
      Ranges segments = expect_loaded_segments(file, o.offset, c.what);
      if (c.kernel)
        {
          // Holds for a p_align of 0 or 0x3000 too, where the minimum alignment has to decide; a
          // kernel that stays in place passes with offset 0.
          EXPECT_EQ(o.offset % 0x200000, 0u) << c.what;
        }
      EXPECT_EQ(writes_outside(before, segments), "") << c.what;
    }
}

} // namespace
