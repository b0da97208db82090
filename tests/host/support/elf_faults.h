#pragma once

#include <string>
#include <vector>

#include "elf_writer.h"

// How the loader's refusals of an ELF module begin on the console. One for a fault of the file
// itself names the module and then gives the reason; that prefix is a macro, so that a table can
// spell out a whole message as one literal. The others are the whole message.
#define ELF_INVALID_MODULE(name) "Invalid ELF module '" name "': "
constexpr char elf_no_executable[] = "Could not gather load section infos (no ELF executable)";
constexpr char elf_wrong_architecture[] =
  "Could not gather load section infos (wrong ELF architecture)";
constexpr char elf_outside_ram[] = "Binary outside memory";
constexpr char elf_no_free_memory[] = "Not enough free memory to load binary";
constexpr char elf_region_overlap[] = "region overlap";

// Whether `message` is one of these refusals, for a module of any name.
bool is_elf_refusal(const std::string& message);

// The broken files the loader must refuse before it writes a byte. Each fault breaks one field
// of `faultless_file()`, whose two loadable segments lie at the start of the simulated RAM.
struct Elf_fault
{
  const char* what;
  void (*corrupt)(Elf_writer&);
  const char* text; // the reason behind ELF_INVALID_MODULE(<name>) in the panic message
};

Elf_writer faultless_file();
extern const std::vector<Elf_fault> elf_faults;
