#pragma once

#include <elf.h>

#include <vector>

// Builds ELF64 files in memory for the loader's tests. It starts as a valid, empty AArch64
// executable; every field of the file header and of each program header stays writable, so a
// test can break exactly one of them. The header fields describe the file, they do not steer
// the layout: program headers are always written at 64 with a stride of 56 bytes, and each
// segment's contents at the place chosen when it was added, whatever the fields then say.
class Elf_writer
{
public:
  // Room for `header_room` program headers comes before the first contents.
  explicit Elf_writer(unsigned header_room = 8);

  // Adds a program header of `type` whose file contents are `contents`, placed at the next
  // file offset that is a multiple of `file_align` plus `misalign`. p_filesz is the size of
  // the contents, p_paddr and p_vaddr are `paddr`, p_memsz is `memsz` (at least p_filesz).
  // The first executable PT_LOAD becomes the entry point unless e_entry was set before.
  Elf64_Phdr& add(Elf64_Word type, unsigned long long paddr,
                  const std::vector<unsigned char>& contents, unsigned long long memsz = 0,
                  unsigned long long align = 0x1000, Elf64_Word flags = PF_R | PF_W | PF_X,
                  unsigned long long file_align = 8, unsigned long long misalign = 0);

  // Contents of `size` bytes counting up from `first`, so that each copied byte can be told
  // from its neighbours.
  static std::vector<unsigned char> pattern(unsigned long long size, unsigned char first = 1);

  // The file: header, program headers, contents, and at least `min_size` bytes.
  std::vector<unsigned char> bytes(unsigned long long min_size = 0) const;

  Elf64_Ehdr header;
  std::vector<Elf64_Phdr> segments;

private:
  unsigned header_room;
  unsigned long long first_contents;
  std::vector<unsigned char> data;
  unsigned long long data_end;
};
