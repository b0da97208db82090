#include "elf/elf_segments.h"

#include <stdint.h>
#include <string.h>

#include "console/fatal.h"
#include "platform/platform.h"
#include "util/le_bytes.h"

namespace {

enum : unsigned
{
  et_none = 0,
  et_rel = 1,
  et_exec = 2,
  et_dyn = 3,
  et_core = 4,
};

enum : uint32_t
{
  pt_null = 0,
  pt_load = 1,
  pt_dynamic = 2,
  pf_x = 1,
  pf_w = 2,
  pf_r = 4,
};

unsigned segment_flags(uint32_t type, uint32_t p_flags)
{
  unsigned flags = 0;
  if (p_flags & pf_r)
    flags |= Segment_flag::readable;
  if (p_flags & pf_w)
    flags |= Segment_flag::writable;
  if (p_flags & pf_x)
    flags |= Segment_flag::executable;
  if (type == pt_load)
    flags |= Segment_flag::loadable;

  unsigned kind = Segment_kind::other;
  if (type == pt_dynamic)
    kind = Segment_kind::dynamic;
  else if (type == Segment_kind::kernel_info || type == Segment_kind::kernel_options)
    kind = type;
  return flags | kind << Segment_flag::kind_shift;
}

// The table must lie inside the module, with headers large enough to hold every field.
void check_program_headers(const Module& m, unsigned long long size, unsigned long long phoff,
                           unsigned phentsize, unsigned phnum)
{
  if (phnum == 0)
    return;
  if (phentsize < Program_header_field::size)
    panic(ELF_FAULT "program header size %u is below %u bytes", elf_label(m), phentsize,
          static_cast<unsigned>(Program_header_field::size));
  // Both factors are 16 bits wide, so the product cannot overflow.
  unsigned long long table = static_cast<unsigned long long>(phnum) * phentsize;
  if (phoff > size || table > size - phoff)
    panic(ELF_FAULT "program headers at 0x%llx, %u of %u bytes, lie outside the module's 0x%llx "
                    "bytes",
          elf_label(m), phoff, phnum, phentsize, size);
}

struct Program_header
{
  uint32_t type, flags;
  unsigned long long offset, vaddr, paddr, filesz, memsz, align;
};

const unsigned char* program_header_address(const unsigned char* image, unsigned long long phoff,
                                            unsigned phentsize, unsigned index)
{
  return image + phoff + static_cast<unsigned long long>(index) * phentsize;
}

// The type alone, which for most headers of a file is all a walk needs to pass them over.
__attribute__((no_sanitize("pointer-overflow", "null"))) uint32_t program_header_type(const unsigned char* ph)
{
  return load_le<uint32_t>(ph + Program_header_field::type);
}

// The fields lie at fixed offsets below the header size the table was checked to hold, so
// their addresses wrap around only where the header's does, which the undefined-behaviour
// sanitizer checks where program_header_address forms it. (Checking each field's address again
// cost the fuzzer a traced comparison per field, for every header of every walk.)
__attribute__((no_sanitize("pointer-overflow", "null"))) Program_header program_header_at(const unsigned char* ph)
{
  return Program_header{
    program_header_type(ph),
    load_le<uint32_t>(ph + Program_header_field::flags),
    load_le<unsigned long long>(ph + Program_header_field::offset),
    load_le<unsigned long long>(ph + Program_header_field::vaddr),
    load_le<unsigned long long>(ph + Program_header_field::paddr),
    load_le<unsigned long long>(ph + Program_header_field::filesz),
    load_le<unsigned long long>(ph + Program_header_field::memsz),
    load_le<unsigned long long>(ph + Program_header_field::align),
  };
}

// Only the headers whose ranges the loader uses are checked: a loadable segment's contents are
// copied and its memory written, the kernel's information and options segments name memory
// that is written later (a loadable one without memory names none). Notes and every other
// header are not read past their type, so they are not refused.
bool type_used_by_the_loader(uint32_t type)
{
  return type == pt_load || type == Segment_kind::kernel_info
         || type == Segment_kind::kernel_options;
}

void check_segment(const Module& m, unsigned long long size, unsigned index,
                   const Program_header& p)
{
  // Nothing is read from the file for a segment without contents, wherever p_offset points;
  // the kernel's own records are found in the loaded kernel, not in the file.
  bool copied = p.type == pt_load;
  if (copied && p.filesz != 0 && (p.offset > size || p.filesz > size - p.offset))
    panic(ELF_FAULT "segment %u's contents at 0x%llx, 0x%llx bytes, lie outside the module's "
                    "0x%llx bytes",
          elf_label(m), index, p.offset, p.filesz, size);
  if (copied && p.filesz > p.memsz)
    panic(ELF_FAULT "segment %u's p_filesz 0x%llx exceeds its p_memsz 0x%llx", elf_label(m),
          index, p.filesz, p.memsz);
  if (p.memsz != 0 && p.paddr > ~0ull - (p.memsz - 1))
    panic(ELF_FAULT "segment %u at 0x%llx with p_memsz 0x%llx runs past the end of the address "
                    "space",
          elf_label(m), index, p.paddr, p.memsz);
}

// Only executables and position-independent executables (and shared objects, which are the
// same to a loader) have program headers meant to be placed and entered.
void check_file_type(const Module& m, unsigned e_type)
{
  if (e_type == et_exec || e_type == et_dyn)
    return;
  const char* what = e_type == et_rel    ? "a relocatable object"
                     : e_type == et_core ? "a core file"
                     : e_type == et_none ? "of no file type"
                                         : "of an unknown file type";
  panic(ELF_FAULT "it is %s (e_type %u), not an executable", elf_label(m), what, e_type);
}

} // namespace

int for_each_segment(const Module& binary, Segment_visitor& visitor, const char*& message,
                     unsigned long long* entry)
{
  message = "";
  const unsigned char* image = phys_ptr(binary.start);
  unsigned long long size = binary.end - binary.start;

  if (size < 4 || memcmp(image + Elf_header_field::magic, "\x7f" "ELF", 4) != 0)
    {
      message = "no ELF executable";
      return -1;
    }
  // A 32-bit or big-endian file is told apart by its identification bytes alone, however short
  // its (differently sized) header is.
  if ((size > Elf_header_field::ei_class && image[Elf_header_field::ei_class] != elf_class_64)
      || (size > Elf_header_field::ei_data && image[Elf_header_field::ei_data] != elf_data_little_endian))
    {
      message = "wrong ELF architecture";
      return -1;
    }
  if (size < Elf_header_field::size)
    panic(ELF_FAULT "the file header needs %u bytes, the module has %llu", elf_label(binary),
          static_cast<unsigned>(Elf_header_field::size), size);
  if (load_le<uint16_t>(image + Elf_header_field::machine) != elf_machine_aarch64)
    {
      message = "wrong ELF architecture";
      return -1;
    }
  check_file_type(binary, load_le<uint16_t>(image + Elf_header_field::type));

  if (entry)
    *entry = load_le<unsigned long long>(image + Elf_header_field::entry);

  unsigned long long phoff = load_le<unsigned long long>(image + Elf_header_field::phoff);
  unsigned phentsize = load_le<uint16_t>(image + Elf_header_field::phentsize);
  unsigned phnum = load_le<uint16_t>(image + Elf_header_field::phnum);
  check_program_headers(binary, size, phoff, phentsize, phnum);

  // Every header is checked before the first visit, so that no visitor acts on a file
  // that is refused later.
  for (unsigned i = 0; i < phnum; ++i)
    {
      const unsigned char* ph = program_header_address(image, phoff, phentsize, i);
      if (!type_used_by_the_loader(program_header_type(ph)))
        continue;
      Program_header p = program_header_at(ph);
      if (p.type != pt_load || p.memsz != 0)
        check_segment(binary, size, i, p);
    }

  for (unsigned i = 0; i < phnum; ++i)
    {
      const unsigned char* ph = program_header_address(image, phoff, phentsize, i);
      if (program_header_type(ph) == pt_null)
        continue;
      Program_header p = program_header_at(ph);
      int result = visitor.visit(Segment{p.offset, p.filesz, p.paddr, p.vaddr, p.memsz, p.align,
                                         segment_flags(p.type, p.flags)});
      if (result != 0)
        return result;
    }
  return 0;
}

namespace {

// Stops at the first segment of one kind.
class Segment_search final : public Segment_visitor
{
public:
  explicit Segment_search(unsigned segment_kind_wanted) : kind(segment_kind_wanted) {}

  int visit(const Segment& segment) override
  {
    if (segment_kind(segment.flags) != kind)
      return 0;
    found = segment;
    return 1;
  }

  const unsigned kind;
  Segment found{};
};

} // namespace

int find_segment(const Module& binary, unsigned kind, unsigned long long& paddr,
                 unsigned long long& memsz)
{
  Segment_search search(kind);
  const char* message;
  int result = for_each_segment(binary, search, message);
  if (result == 1)
    {
      paddr = search.found.p_paddr;
      memsz = search.found.p_memsz;
    }
  return result;
}
