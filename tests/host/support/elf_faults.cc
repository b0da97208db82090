/*
 * Recognises the loader's refusals of an ELF module by their text, and supplies a table of broken
 * files with the reason expected for each. A test takes a fresh faultless_file(), lets one table
 * entry corrupt it, and compares the console message with the entry's text.
 */
#include "elf_faults.h"

#include "sim_machine.h"

bool is_elf_refusal(const std::string& message)
{
  for (const char* whole : {elf_no_executable, elf_wrong_architecture, elf_outside_ram,
                            elf_no_free_memory, elf_region_overlap})
    if (message == whole)
      return true;
  // The prefix of an invalid module around a name without quotes, and any reason behind it.
  const std::string invalid = ELF_INVALID_MODULE("");
  // With an empty name the prefix is 20 characters up to and including the opening quote, and 3
  // more from the closing quote on.
  std::size_t name = invalid.find('\'') + 1;
  std::size_t name_end = message.find('\'', name);
  // The check for a missing closing quote must come before the last compare, which throws if its
  // start lies beyond the message.
  return message.compare(0, name, invalid, 0, name) == 0 && name_end != std::string::npos
         && message.compare(name_end, invalid.size() - name, invalid, name) == 0;
}

Elf_writer faultless_file()
{
  Elf_writer w;
  w.add(PT_LOAD, Sim_machine::ram_base, Elf_writer::pattern(0x10));
  w.add(PT_LOAD, Sim_machine::ram_base + 0x1000, Elf_writer::pattern(0x10));
  return w;
}

// The texts stop where the file's size would follow or where the rest adds nothing, so they are to
// be matched as beginnings of the reason. In the row where phoff wraps, 2 headers of 56 bytes from
// 0xfffffffffffffff7 would end at 0x67, seemingly inside the file.
const std::vector<Elf_fault> elf_faults = {
  {"phoff beyond the end", [](Elf_writer& w) { w.header.e_phoff = 0x10000; },
   "program headers at 0x10000, 2 of 56 bytes, lie outside the module's 0x"},
  {"phoff wraps", [](Elf_writer& w) { w.header.e_phoff = ~0ull - 8; },
   "program headers at 0xfffffffffffffff7, 2 of 56 bytes, lie outside"},
  {"phnum too large", [](Elf_writer& w) { w.header.e_phnum = 0xffff; },
   "program headers at 0x40, 65535 of 56 bytes, lie outside"},
  {"phentsize too large", [](Elf_writer& w) { w.header.e_phentsize = 0xffff; },
   "program headers at 0x40, 2 of 65535 bytes, lie outside"},
  {"phentsize too small", [](Elf_writer& w) { w.header.e_phentsize = 55; },
   "program header size 55 is below 56 bytes"},
  {"offset beyond the end", [](Elf_writer& w) { w.segments[1].p_offset = 0x100000; },
   "segment 1's contents at 0x100000, 0x10 bytes, lie outside the module's 0x"},
  {"filesz beyond the end", [](Elf_writer& w) { w.segments[1].p_filesz = 0x100000; },
   "segment 1's contents at 0x210, 0x100000 bytes, lie outside"},
  {"offset + filesz wraps",
   [](Elf_writer& w) {
     w.segments[1].p_offset = 0x8;
     // The sum wraps to 7, which looks like a valid end. The size also exceeds p_memsz, so the
     // expected text requires the bounds to be reported first.
     w.segments[1].p_filesz = ~0ull;
   },
   "segment 1's contents at 0x8, 0xffffffffffffffff bytes, lie outside"},
  {"filesz above memsz", [](Elf_writer& w) { w.segments[1].p_memsz = 0xf; },
   "segment 1's p_filesz 0x10 exceeds its p_memsz 0xf"},
  {"paddr + memsz wraps",
   [](Elf_writer& w) {
     w.segments[1].p_paddr = 0xfffffffffffff000;
     // One byte too many: 0x1000 would end exactly at the top of the address space, 0x1001 wraps
     // to 1.
     w.segments[1].p_memsz = 0x1001;
   },
   "segment 1 at 0xfffffffffffff000 with p_memsz 0x1001 runs past the end of the address space"},
};
