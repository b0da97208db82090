#include "elf/elf_loader.h"

#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "elf/elf_segments.h"
#include "memory/firmware_guard.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "util/copy_aligned.h"
#include "util/round_up.h"

namespace {

const char unknown_name[] = ".[Unknown]";
constexpr unsigned long long two_mib = 0x200000;

const char* region_name(const Module& m) { return m.name ? m.name : unknown_name; }

bool loadable(unsigned flags, unsigned long long p_memsz)
{
  return (flags & Segment_flag::loadable) && p_memsz != 0;
}

// The first walk of a scan: what the binary's segments span and whether they can stay.
class Scan_state final : public Segment_visitor
{
public:
  Scan_state(const Module& m, bool physical_entry) : binary(m), entry_is_physical(physical_entry) {}
  int visit(const Segment& segment) override;

  const Module& binary;
  // The kernel is entered at its physical address; the root pager and the root task start in
  // address spaces the kernel builds, at virtual addresses.
  const bool entry_is_physical;
  unsigned long long entry = 0;
  bool has_loadable = false;
  bool entry_inside = false;
  unsigned long long lowest = ~0ull;
  unsigned long long highest = 0;
  unsigned long long largest_align = 1;
  bool has_dynamic = false;
  bool must_move = false;
};

int Scan_state::visit(const Segment& segment)
{
  if (segment.p_memsz == 0)
    return 0;
  if (segment_kind(segment.flags) == Segment_kind::dynamic)
    has_dynamic = true;
  if (!(segment.flags & Segment_flag::loadable))
    return 0;

  // The walk has made sure that the last byte does not wrap.
  unsigned long long first = segment.p_paddr;
  unsigned long long last = first + segment.p_memsz - 1;
  has_loadable = true;
  // Nothing is mapped by the loader, so PF_X has no say in whether the program runs.
  unsigned long long entry_first = entry_is_physical ? first : segment.p_vaddr;
  if (entry >= entry_first && entry - entry_first < segment.p_memsz)
    entry_inside = true;
  if (first < lowest)
    lowest = first;
  if (last > highest)
    highest = last;
  if (segment.p_align > largest_align)
    largest_align = segment.p_align;

  Region r = Region::start_size(first, segment.p_memsz);
  if (!mem_manager->ram->contains(r) || mem_manager->find_conflict(r)
      || mem_manager->firmware->find(first, last))
    must_move = true;
  return 0;
}

// A segment's bytes may never land on memory the firmware still uses.
void keep_off_firmware(const Module& m, unsigned long long first, unsigned long long last)
{
  const Firmware_guard::Range* f = mem_manager->firmware->find(first, last);
  if (f)
    panic("Segment %llx - %llx of '%s' would overwrite firmware memory %llx - %llx (%s), and "
          "the binary cannot be moved",
          first, last, elf_label(m), f->begin, f->end, efi_memory_type_name(f->type));
}

// The offset by which the whole binary moves into free RAM, or 0 where it stays.
unsigned long long choose_offset(const Scan_state& s, unsigned node,
                                 unsigned long long min_align)
{
  // A binary without a dynamic segment is never moved, whatever its attribute says.
  if (!s.must_move || !s.has_dynamic || s.lowest >= s.highest)
    return 0;

  // Below the minimum the binary's own alignment does not matter, whatever its value.
  unsigned long long align = s.largest_align < min_align ? two_mib : s.largest_align;
  if (align & (align - 1))
    panic(ELF_FAULT "its largest p_align 0x%llx is not a power of two, so it cannot be moved",
          elf_label(s.binary), align);

  unsigned long long lowest = round_down(s.lowest, align);
  // A binary that spans the whole address space has no size that fits in 64 bits.
  unsigned long long size = s.highest - lowest + 1;
  unsigned long long at = size ? mem_manager->find_free_ram(size, 0, ~0ull,
                                                            __builtin_ctzll(align),
                                                            static_cast<int>(node))
                               : 0;
  if (!at)
    panic("Not enough free memory to load binary");
  return at - lowest;
}

void check_inside_ram(unsigned long long dst, unsigned long long size)
{
  if (mem_manager->ram->contains(Region::start_size(dst, size)))
    return;
  puts("To be loaded binary region is out of memory region.");
  printf(" Binary region: %lx - %lx\n", static_cast<unsigned long>(dst),
         static_cast<unsigned long>(dst + size));
  mem_manager->dump_ram(false);
  panic("Binary outside memory");
}

// Where a segment's memory goes, shifted by the offset: RAM, and none of the firmware's. The
// scan refuses a binary that stays elsewhere before anything is written; loading checks again,
// right before the copy.
void check_destination(const Module& m, unsigned long long first, unsigned long long size)
{
  keep_off_firmware(m, first, first + size - 1);
  check_inside_ram(first, size);
}

// The second walk of a scan: each segment's memory, shifted by the offset, enters the regions
// list with the binary's type.
class Region_entry final : public Segment_visitor
{
public:
  Region_entry(const Module& m, unsigned long long load_offset, Type region_type)
    : binary(m), offset(load_offset), type(region_type)
  {
  }
  int visit(const Segment& segment) override;

private:
  const Module& binary;
  const unsigned long long offset;
  const Type type;
};

int Region_entry::visit(const Segment& segment)
{
  unsigned long long p_memsz = segment.p_memsz;
  if (!loadable(segment.flags, p_memsz))
    return 0;

  // Refused here, before the modules are packed, rather than when the binary is loaded, after
  // other binaries have been written.
  unsigned long long first = segment.p_paddr + offset;
  check_destination(binary, first, p_memsz);
  // The root task's own memory is handed to it; the kernel's segments are not for the KIP.
  Region r = Region::start_size(first, p_memsz, region_name(binary), type,
                                type == Root ? root_task_subtype : 0, type != Kern);
  // Modules in the way are packed elsewhere before any segment is written.
  if (Region* conflict = mem_manager->find_conflict(r))
    mem_manager->regions->overlap_panic(r, *conflict);
  mem_manager->regions->add_contents(r, true);
  return 0;
}

// The load: each segment's contents go to their place, shifted by the offset, and the rest of
// its memory is zeroed.
class Segment_copy final : public Segment_visitor
{
public:
  Segment_copy(const Module& m, unsigned long long load_offset) : binary(m), offset(load_offset) {}
  int visit(const Segment& segment) override;

private:
  const Module& binary;
  const unsigned long long offset;
};

int Segment_copy::visit(const Segment& segment)
{
  unsigned long long p_filesz = segment.p_filesz;
  unsigned long long p_memsz = segment.p_memsz;
  if (!loadable(segment.flags, p_memsz))
    return 0;

  unsigned long long dst = segment.p_paddr + offset;
  check_destination(binary, dst, p_memsz);

  unsigned char* to = phys_ptr(dst);
  unsigned long long src = binary.start + segment.p_offset;
  const unsigned char* from = phys_ptr(src);
  if (dst % 8 == 0 && src % 8 == 0)
    copy_aligned(to, from, p_filesz);
  else
    memcpy(to, from, p_filesz);
  memset(to + p_filesz, 0, p_memsz - p_filesz);

  Region* entry = mem_manager->regions->find(Region(dst, dst));
  if (!entry)
    {
      printf("could not find %lx\n", static_cast<unsigned long>(dst));
      mem_manager->regions->dump();
      panic("Oops: region for module not found\n");
    }
  entry->name(region_name(binary));
  return 0;
}

// The module's contents are no longer needed once its segments are in place.
void release_module(const Module& m)
{
  unsigned long long page_end = round_up(m.end, page_size);
  if (!mem_manager->regions->sub(Region(m.start, page_end - 1)))
    mem_manager->regions->sub(Region(m.start, m.end - 1));
}

void print_offset(unsigned long long offset)
{
  if (offset == 0)
    return;
  // Offsets from 2^63 - 1 up are moves downwards, in two's complement.
  bool up = offset <= 0x7ffffffffffffffeull;
  printf(" (offset %c0x%lx)", up ? '+' : '-', static_cast<unsigned long>(up ? offset : -offset));
}

} // namespace

void scan_binary(const Module& m, Type type, unsigned long long& offset, unsigned node,
                 unsigned long long min_align)
{
  Scan_state s(m, type == Kern);
  Attribute_block::Record reloc;
  s.must_move = attributes(m).find("reloc", &reloc) && reloc.value_length > 0;
  printf("  Scanning %s\n", elf_label(m));

  const char* message;
  if (for_each_segment(m, s, message, &s.entry) != 0)
    panic("\nCould not gather load section infos (%s)", message);
  if (!s.has_loadable)
    panic(ELF_FAULT "it has no loadable segment", elf_label(m));
  if (!s.entry_inside)
    panic(ELF_FAULT "its entry 0x%llx lies outside its loadable segments' %s addresses",
          elf_label(m), s.entry, s.entry_is_physical ? "physical" : "virtual");
  // AArch64 instructions are 4 bytes long and aligned: a misaligned entry faults at once.
  if (s.entry % 4 != 0)
    panic(ELF_FAULT "its entry 0x%llx is not a multiple of 4", elf_label(m), s.entry);

  offset = choose_offset(s, node, min_align);

  Region_entry regions(m, offset, type);
  if (for_each_segment(m, regions, message) != 0)
    panic("\n\nThis is an invalid binary, fix it (%s).", message);
}

unsigned long long load_binary(const Module& m, const char* label, unsigned long long offset)
{
  printf("  Loading ");
  print_name(m.name, label);
  print_offset(offset);
  printf("\n");

  Segment_copy copy(m, offset);
  const char* message;
  unsigned long long entry = 0;
  if (for_each_segment(m, copy, message, &entry) != 0)
    panic("Can't load module (%s)\n", message);

  release_module(m);
  return entry + offset;
}
