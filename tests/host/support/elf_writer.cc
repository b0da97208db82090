/*
 * Collects segment contents in one buffer and joins them with the headers into a file image on
 * request. `add` only moves `data_end` forward, so contents lie in the file in call order and
 * never overlap. `bytes` copies `header` and `segments` as they stand at that moment, so an edit
 * shows only in images taken after it.
 */
#include "elf_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
constexpr unsigned long long phdr_table = sizeof(Elf64_Ehdr);
} // namespace

Elf_writer::Elf_writer(unsigned room)
  : header(), header_room(room), first_contents(phdr_table + room * sizeof(Elf64_Phdr)),
    data_end(first_contents)
{
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_AARCH64;
  header.e_version = EV_CURRENT;
  header.e_phoff = phdr_table;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  // `add` hands out references into the vector; they must survive later additions.
  segments.reserve(header_room);
}

Elf64_Phdr& Elf_writer::add(Elf64_Word type, unsigned long long paddr,
                            const std::vector<unsigned char>& contents, unsigned long long memsz,
                            unsigned long long align, Elf64_Word flags,
                            unsigned long long file_align, unsigned long long misalign)
{
  // One more header would reach into the first contents and could make the vector move, which
  // would leave earlier references dangling.
  if (segments.size() == header_room)
    throw std::length_error("Elf_writer: no room for another program header");

  // With room for 8 headers the contents start at 64 + 8 * 56 = 512. After 0x100 bytes there, a
  // `file_align` of 0x1000 rounds 768 up to 4096. `file_align` must not be 0.
  unsigned long long offset = (data_end + file_align - 1) / file_align * file_align + misalign;
  if (data.size() < offset + contents.size() - first_contents)
    data.resize(offset + contents.size() - first_contents);
  std::copy(contents.begin(), contents.end(), data.begin() + (offset - first_contents));
  data_end = offset + contents.size();

  Elf64_Phdr p{};
  p.p_type = type;
  p.p_flags = flags;
  p.p_offset = offset;
  p.p_paddr = p.p_vaddr = paddr;
  p.p_filesz = contents.size();
  p.p_memsz = std::max<unsigned long long>(memsz, contents.size());
  p.p_align = align;
  segments.push_back(p);
  if (type == PT_LOAD && (flags & PF_X) && header.e_entry == 0)
    header.e_entry = paddr;
  header.e_phnum = static_cast<Elf64_Half>(segments.size());
  return segments.back();
}

std::vector<unsigned char> Elf_writer::pattern(unsigned long long size, unsigned char first)
{
  std::vector<unsigned char> v(size);
  // 7 * 256 is 0 in a byte, so without `i / 251` the contents would repeat every 256 bytes and a
  // copy shifted by that much would look right.
  for (unsigned long long i = 0; i < size; ++i)
    v[i] = static_cast<unsigned char>(first + i * 7 + i / 251);
  return v;
}

std::vector<unsigned char> Elf_writer::bytes(unsigned long long min_size) const
{
  std::vector<unsigned char> file(std::max(data_end, min_size));
  std::memcpy(file.data(), &header, sizeof header);
  for (size_t i = 0; i < segments.size(); ++i)
    std::memcpy(file.data() + phdr_table + i * sizeof(Elf64_Phdr), &segments[i],
                sizeof(Elf64_Phdr));
  std::copy(data.begin(), data.end(), file.begin() + first_contents);
  return file;
}
