#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The value of a symbol in the static symbol table of a little-endian ELF64 file; the file is
// refused if it has none or the symbol is missing.
std::uint64_t elf_symbol(const std::vector<unsigned char>& elf, const std::string& name);
