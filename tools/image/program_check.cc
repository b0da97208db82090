/*
 * Examines a program's file as the loader would see it in memory and returns what is wrong as
 * sentences. Program::read_headers has to succeed first, since it fills the entry and the header
 * list the other checks search. Contents are then fetched with Program::at, by physical address
 * and with the zero fill of a loaded segment. For a kernel, kernel_problems locates the KIP and
 * follows it to the version, the strings and, without an options segment, the options record. A
 * problem that leaves the later checks nothing to read ends the search; the others are collected.
 */
#include "program_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "elf/elf_segments.h"
#include "handoff/kernel_options.h"
#include "handoff/vq_kernel_info.h"
#include "modules/boot_image_layout.h"
#include "util/le_bytes.h"

namespace {

constexpr std::uint32_t pt_load = 1;
constexpr std::uint16_t et_exec = 2, et_dyn = 3;
constexpr std::uint64_t page = 4096;
// The loader starts the kernel on the board's first node; every board here has node 0 first.
constexpr unsigned first_node = 0;

// "0x", eight digits and the terminating zero make 11 characters.
std::string hex32(std::uint32_t v)
{
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// The fields of one ELF64 program header that are kept. read_headers fills them by position, so
// their order here must match its initializer; it differs from the file's, where the virtual
// address precedes the physical one.
struct Program_header
{
  std::uint32_t type, flags;
  std::uint64_t offset, paddr, vaddr, filesz, memsz;
};

// The program's file, as the loader reads its segments by physical address.
class Program
{
public:
  // Keeps a reference, so the file must outlive the Program.
  explicit Program(const Input_file& f) : file(f) {}

  // The file header and program headers; an empty result when the loader takes them.
  std::string read_headers()
  {
    // Zeroed, so that a file shorter than the header can be judged by the bytes it has. A 10-byte
    // file with the right magic reads a machine of 0 and is reported as the wrong architecture,
    // and the length itself is tested after that.
    unsigned char h[Elf_header_field::size] = {};
    if (file.size() < 4)
      return "it is too short for an ELF file";
    file.read_at(0, h, file.size() < sizeof h ? file.size() : sizeof h);
    if (std::memcmp(h + Elf_header_field::magic, "\177ELF", 4) != 0)
      return "it is not an ELF file; the loader stops with \"Could not gather load section infos (no ELF "
             "executable)\"";
    if (h[Elf_header_field::ei_class] != elf_class_64 || h[Elf_header_field::ei_data] != elf_data_little_endian
        || load_le<std::uint16_t>(h + Elf_header_field::machine) != elf_machine_aarch64)
      return "it is not an AArch64 ELF64 little-endian file; the loader stops with \"Could not gather load "
             "section infos (wrong ELF architecture)\"";
    if (file.size() < sizeof h)
      return "it is shorter than the 64 bytes of an ELF file header";
    std::uint16_t type = load_le<std::uint16_t>(h + Elf_header_field::type);
    if (type != et_exec && type != et_dyn)
      return "it is no executable (e_type " + std::to_string(type) + ")";
    // Kept for entry_inside and the alignment test in program_problems.
    entry = load_le<std::uint64_t>(h + Elf_header_field::entry);
    std::uint64_t phoff = load_le<std::uint64_t>(h + Elf_header_field::phoff);
    unsigned phentsize = load_le<std::uint16_t>(h + Elf_header_field::phentsize);
    unsigned phnum = load_le<std::uint16_t>(h + Elf_header_field::phnum);
    // Larger entries are accepted, because phentsize is the stride and just the first 56 bytes of
    // each are read. A file with no program headers passes here and is refused by has_loadable.
    if (phnum && phentsize < Program_header_field::size)
      return "its program headers are " + std::to_string(phentsize) + " bytes, below 56";
    // The offset is compared first, so the subtraction cannot wrap; the product of two 16-bit
    // numbers fits 64 bits.
    if (phoff > file.size() || std::uint64_t{phnum} * phentsize > file.size() - phoff)
      return "its program headers lie outside the file";
    for (unsigned i = 0; i < phnum; ++i)
      {
        unsigned char p[Program_header_field::size];
        file.read_at(phoff + std::uint64_t{i} * phentsize, p, sizeof p);
        Program_header s{load_le<std::uint32_t>(p + Program_header_field::type),
                         load_le<std::uint32_t>(p + Program_header_field::flags),
                         load_le<std::uint64_t>(p + Program_header_field::offset),
                         load_le<std::uint64_t>(p + Program_header_field::paddr),
                         load_le<std::uint64_t>(p + Program_header_field::vaddr),
                         load_le<std::uint64_t>(p + Program_header_field::filesz),
                         load_le<std::uint64_t>(p + Program_header_field::memsz)};
        // Loadable segments that take memory must have their contents in the file and no more of
        // them than memory. `at` relies on both when it turns an address into a file offset. Other
        // headers are kept unchecked, and their contents are reached through the loadable
        // segments.
        if (s.type == pt_load && s.memsz != 0
            && (s.filesz > s.memsz || s.offset > file.size() || s.filesz > file.size() - s.offset))
          return "segment " + std::to_string(i) + "'s contents lie outside the file or exceed its memory size";
        headers.push_back(s);
      }
    return "";
  }

  // A loadable segment of zero memory size does not count, as it holds nothing to run.
  bool has_loadable() const
  {
    for (const Program_header& s : headers)
      if (s.type == pt_load && s.memsz != 0)
        return true;
    return false;
  }

  // The kernel is entered at its physical address; the root pager and the root task start in
  // address spaces the kernel builds, at virtual addresses. PF_X plays no part: nothing is mapped.
  bool entry_inside(bool physical) const
  {
    for (const Program_header& s : headers)
      {
        // The range is half open: from 0x1000 with a memory size of 0x200, an entry of 0x11ff is
        // inside and 0x1200 is not. A segment with no memory never matches.
        std::uint64_t first = physical ? s.paddr : s.vaddr;
        if (s.type == pt_load && entry >= first && entry - first < s.memsz)
          return true;
      }
    return false;
  }

  // The result points into `headers` and would dangle if read_headers added to the list again. Of
  // several headers of one type, the first in the table counts.
  const Program_header* first_of_type(std::uint32_t type) const
  {
    for (const Program_header& s : headers)
      if (s.type == type)
        return &s;
    return nullptr;
  }

  // `size` bytes at a physical address as the loaded program holds them (zero behind a
  // segment's file contents), or nothing if no loadable segment holds them all.
  std::optional<std::vector<unsigned char>> at(std::uint64_t address, std::size_t size) const
  {
    // The range has to fit one segment; two that adjoin in memory are not joined. Subtracting from
    // memsz instead of adding to the address keeps huge values from wrapping.
    for (const Program_header& s : headers)
      if (s.type == pt_load && address >= s.paddr && address - s.paddr <= s.memsz
          && size <= s.memsz - (address - s.paddr))
        {
          std::vector<unsigned char> out(size, 0);
          std::uint64_t from = address - s.paddr;
          // With 0x100 bytes in the file, 0x200 in memory and 0x20 asked for from 0xf0 on, the
          // first 0x10 are read and the other 0x10 stay zero. Behind the file contents nothing is
          // read.
          if (from < s.filesz)
            {
              std::uint64_t n = s.filesz - from < size ? s.filesz - from : size;
              file.read_at(s.offset + from, out.data(), static_cast<std::size_t>(n));
            }
          return out;
        }
    return std::nullopt;
  }

  // The first node's KIP: in the KIP segment, one per page, or else found by its magic at a
  // page boundary of the loaded segments.
  std::optional<std::uint64_t> kip() const
  {
    // A KIP segment is decisive: when none of its pages is for the first node, the result is empty
    // and the search by magic is not tried.
    if (const Program_header* s = first_of_type(Segment_kind::kernel_info))
      {
        // `r` is what remains of the segment, and a last part shorter than a page still counts if
        // a KIP fits. A size of 0x1800 gives two pages to look at, with 0x1800 and 0x800 bytes
        // left; setting `r` to 0 then ends the loop where a subtraction would wrap.
        for (std::uint64_t r = s->memsz, a = s->paddr; r >= Kip_field::size; r = r < page ? 0 : r - page, a += page)
          {
            // The page must also lie in a loadable segment, or `at` returns nothing and the page
            // is passed over.
            auto bytes = at(a, Kip_field::size);
            if (bytes && (*bytes)[Kip_field::node] == first_node)
              return a;
          }
        return std::nullopt;
      }
    // The search starts at the first page boundary in the segment, so one at 0x1800 is searched
    // from 0x2000. `a >= s.paddr` stops it if rounding up or stepping on wraps past the top of the
    // address space. The first page with the magic is taken, whatever its node.
    for (const Program_header& s : headers)
      if (s.type == pt_load)
        for (std::uint64_t a = (s.paddr + page - 1) / page * page; a - s.paddr < s.memsz && a >= s.paddr; a += page)
          {
            auto word = at(a, 4);
            if (word && load_le<std::uint32_t>(word->data()) == vq_kernel_info_t::magic_value)
              return a;
          }
    return std::nullopt;
  }

  // The program's entry address; 0 until read_headers has read it.
  std::uint64_t entry = 0;

private:
  const Input_file& file;
  std::vector<Program_header> headers;
};

// Whether the strings from `offset` of the KIP page at `kip` end with an empty string inside
// the page, as the loader walks them: the version text (which may be empty), the features, "".
bool strings_end_in_page(const Program& p, std::uint64_t kip, unsigned offset)
{
  // Keeps page - offset from wrapping.
  if (offset >= page)
    return false;
  // The rest of the page has to lie in one loadable segment, not just the strings.
  std::optional<std::vector<unsigned char>> area = p.at(kip + offset, page - offset);
  if (!area)
    return false;
  std::size_t at = 0;
  // The first string is stepped over before the test, since an empty version text must not count
  // as the end. For "v1", "f1", "" the zeros at 2 and 5 move `at` to 3 and then 6, where the empty
  // string ends the walk.
  do
    {
      std::size_t nul = static_cast<std::size_t>(std::find(area->begin() + at, area->end(), 0) - area->begin());
      // Covers both a missing zero, where find returns the end, and a zero in the last byte,
      // behind which no empty string fits. Past this test (*area)[at] can be read.
      if (nul + 1 >= area->size())
        return false;
      at = nul + 1;
    }
  while ((*area)[at] != 0);
  return true;
}

// For a kernel without a KIP segment; one whose segment lacks the first node's page gets the
// shorter message in kernel_problems.
const std::string kip_missing =
  "it carries no kernel info page: neither a program header of type 0x10 over its KIPs (one a page, "
  "inside a loadable segment) nor the KIP magic 0x4be67156 at a page boundary of a loadable segment; the "
  "loader stops with \"could not find kernel info page, maybe your kernel is too old\"";

// Takes a Program whose read_headers succeeded. It returns early when there is no KIP or the
// options segment has no record for the first node, because the checks after these read what was
// not found. The rest add their sentences and go on, so one call can report several problems.
std::vector<std::string> kernel_problems(const Program& p)
{
  std::vector<std::string> out;
  const Program_header* kip_segment = p.first_of_type(Segment_kind::kernel_info);
  std::optional<std::uint64_t> kip = p.kip();
  if (!kip)
    {
      out.push_back(kip_segment ? "its KIP segment (type 0x10) holds no kernel info page for node 0; the loader "
                                  "stops with \"No KIP found!\""
                                : kip_missing);
      return out;
    }
  std::vector<unsigned char> k = *p.at(*kip, Kip_field::size);
  std::uint32_t version = load_le<std::uint32_t>(&k[Kip_field::version]);
  // The top byte and the low 16 bits are fixed and bits 16 to 23 are free: 0x87014444 passes,
  // 0x86014444 does not.
  if ((version >> 24) != 0x87 || (version & 0xffff) != 0x4444)
    out.push_back("its kernel info page has the version " + hex32(version) +
                  ", not 0x87xx4444; the loader stops with \"cannot load kernels other than Korvel\"");
  if (load_le<std::uint32_t>(&k[Kip_field::md_offset]) < Kip_field::size)
    out.push_back("its kernel info page puts the memory descriptors (md_offset) inside its first 760 bytes");
  // The byte counts units of 16: 48 puts the strings at 768, just behind the 760 bytes of the
  // KIP's fields.
  if (!strings_end_in_page(p, *kip, 16u * k[Kip_field::version_strings_offset]))
    out.push_back("its kernel info page's version strings (at 16 times byte 16) have no empty string ending "
                  "them within the page; the loader stops with \"Kernel info page at ...: the version strings "
                  "... have no empty string ending them within the page\"");

  // The options record: in its own segment, one per node, or else on the page behind the KIP.
  std::optional<std::vector<unsigned char>> record;
  std::string where;
  if (const Program_header* s = p.first_of_type(Segment_kind::kernel_options))
    {
      // The records lie back to back, 192 bytes each, unlike the KIPs with one a page. The loop
      // condition keeps `r` from wrapping, and the first record for the node ends the search.
      for (std::uint64_t r = s->memsz, a = s->paddr; r >= Kernel_options_field::size && !record;
           r -= Kernel_options_field::size, a += Kernel_options_field::size)
        if (auto bytes = p.at(a, Kernel_options_field::size);
            bytes && load_le<std::uint32_t>(&(*bytes)[Kernel_options_field::node]) == first_node)
          record = bytes;
      if (!record)
        {
          out.push_back("its options segment (type 0x11) holds no options record for node 0; the loader stops "
                        "with \"Cannot find node in kernel options page\"");
          return out;
        }
    }
  else
    {
      // The first page boundary at or behind the KIP's end: a KIP at 0x2000 ends at 0x22f8, so the
      // record is looked for at 0x3000.
      record = p.at((*kip + Kip_field::size + page - 1) / page * page, Kernel_options_field::size);
      where = " (without an options segment, type 0x11, the loader takes the page behind the KIP)";
    }
  // A record that could not be read and one with the wrong magic get the same sentence. The
  // version is looked at after the magic matches, as it means nothing in other data.
  if (!record || load_le<std::uint32_t>(record->data()) != Kernel_options::magic_value)
    out.push_back("it carries no kernel options record" + where +
                  ": a 192-byte record beginning \"CKqV\"; the loader stops with \"Could not find kernel "
                  "options page\"");
  else if (load_le<std::uint32_t>(&(*record)[Kernel_options_field::version]) != Kernel_options::version_value)
    out.push_back("its kernel options record has the version " +
                  std::to_string(load_le<std::uint32_t>(&(*record)[Kernel_options_field::version])) +
                  ", not 4; the loader stops with \"Cannot boot kernel with incompatible options version\"");
  return out;
}

} // namespace

std::vector<std::string> program_problems(const Input_file& file, int mod_type)
{
  // The steps build on each other: without valid headers or a loadable segment there is nothing to
  // compare the entry with, so each of these two failures is returned alone.
  Program p(file);
  std::string header = p.read_headers();
  if (!header.empty())
    return {header};
  if (!p.has_loadable())
    return {"it has no loadable segment"};
  std::vector<std::string> out;
  // Selects the addresses the entry is compared with: physical ones for the kernel, virtual ones
  // for the other types.
  bool physical = mod_type == Mod_type_kernel;
  // One sentence at most about the entry: its alignment is tested once it is known to lie inside a
  // segment.
  if (!p.entry_inside(physical))
    out.push_back("its entry lies outside its loadable segments' " + std::string(physical ? "physical" : "virtual") +
                  " addresses; the loader stops with \"Invalid ELF module\"");
  else if (p.entry % 4 != 0)
    out.push_back("its entry is not a multiple of 4; the loader stops with \"Invalid ELF module\"");
  if (mod_type == Mod_type_kernel)
    for (std::string& problem : kernel_problems(p))
      out.push_back(std::move(problem));
  return out;
}
