#pragma once

#include <vector>

#include "elf_writer.h"

// The broken files the loader must refuse before it writes a byte. Each fault breaks one field
// of `faultless_file()`, whose two loadable segments lie at the start of the simulated RAM.
struct Elf_fault
{
  const char* what;
  void (*corrupt)(Elf_writer&);
  const char* text; // follows "Invalid ELF module '<name>': " in the panic message
};

Elf_writer faultless_file();
extern const std::vector<Elf_fault> elf_faults;
