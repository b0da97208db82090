#pragma once

#include "modules/module.h"

// The ELF64 program-header walk shared by the ELF loader and by the searches for the kernel's
// information page and options record. Only what the loader checks and uses is described here.

// Offsets of the file-header fields that are read (little-endian, the header is 64 bytes).
namespace Elf_header_field {
enum : unsigned
{
  magic = 0,       // 0x7f "ELF"
  ei_class = 4,    // u8, 2: 64-bit
  ei_data = 5,     // u8, 1: little-endian
  type = 0x10,     // u16, 2: executable, 3: position-independent executable or shared object
  machine = 0x12,  // u16, 183: AArch64
  entry = 0x18,    // u64
  phoff = 0x20,    // u64, program-header table from the start of the file
  phentsize = 0x36, // u16, distance between program headers
  phnum = 0x38,    // u16
  size = 64,
};
}

// The identification of the only files the loader loads: 64-bit, little-endian, AArch64.
constexpr unsigned char elf_class_64 = 2;
constexpr unsigned char elf_data_little_endian = 1;
constexpr unsigned elf_machine_aarch64 = 183;

// Offsets of the program-header fields (one header is 56 bytes).
namespace Program_header_field {
enum : unsigned
{
  type = 0,     // u32
  flags = 4,    // u32, PF_X 1, PF_W 2, PF_R 4
  offset = 8,   // u64, contents from the start of the file
  vaddr = 16,   // u64
  paddr = 24,   // u64, where the loader places the segment
  filesz = 32,  // u64, contents in the file
  memsz = 40,   // u64, size in memory; the rest after p_filesz is zero
  align = 48,   // u64
  size = 56,
};
}

// The segment-flags word the walk builds for each program header.
namespace Segment_flag {
enum : unsigned
{
  readable = 1 << 0,
  writable = 1 << 1,
  executable = 1 << 2,
  loadable = 1 << 8,
  kind_shift = 16, // bits 16 to 23: the segment kind
};
}

namespace Segment_kind {
enum : unsigned
{
  other = 0,
  dynamic = 1,
  kernel_info = 0x10,
  kernel_options = 0x11,
};
}

// Refusals of a broken file begin with this and `elf_label` of the module.
#define ELF_FAULT "Invalid ELF module '%s': "
inline const char* elf_label(const Module& m) { return m.name ? m.name : "[Unknown]"; }

inline unsigned segment_kind(unsigned flags) { return (flags >> Segment_flag::kind_shift) & 0xff; }

// One program header as the walk hands it on: its fields, and its type and flags as one
// segment-flags word.
struct Segment
{
  unsigned long long p_offset, p_filesz, p_paddr, p_vaddr, p_memsz, p_align;
  unsigned flags;
};

// What a walk does with each segment. The visitor holds the walk's state itself, so each walk
// keeps its own types; the walk checks every program header against the module's end before
// the first visit.
class Segment_visitor
{
public:
  // A non-zero result ends the walk.
  virtual int visit(const Segment& segment) = 0;

protected:
  ~Segment_visitor() = default;
};

// Visits every program header of `binary` except PT_NULL ones. Returns 0 after the last one, -1
// when the file header is refused ("no ELF executable", "wrong ELF architecture" in `message`),
// or the visitor's first non-zero result. A file that is no executable, program headers outside the
// module, and in a header the loader uses (a loadable segment with memory, the kernel's
// information and options segments) contents outside the module, p_filesz above p_memsz or a
// range past the address space stop the loader.
int for_each_segment(const Module& binary, Segment_visitor& visitor, const char*& message,
                     unsigned long long* entry = nullptr);

// Finds the first program header whose segment kind is `kind` and returns 1 with its p_paddr
// and p_memsz. Any other result means that there is none.
int find_segment(const Module& binary, unsigned kind, unsigned long long& paddr,
                 unsigned long long& memsz);
