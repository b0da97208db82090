/*
 * Finds a symbol's value by name in an ELF64 image held in memory. It walks the section headers to
 * a symbol table, follows that table's link to its string table and compares names until one
 * matches. File bytes are fetched through Reader, so a truncated file ends in an exception, as
 * does a missing symbol.
 */
#include "elf_symbol.h"

#include <cstring>
#include <stdexcept>

#include "util/le_bytes.h"

namespace {

// Offsets in the ELF64 file header, section headers and symbols.
enum : unsigned
{
  e_shoff = 0x28,
  e_shentsize = 0x3a,
  e_shnum = 0x3c,
  sh_type = 0x04,
  sh_offset = 0x18,
  sh_size = 0x20,
  sh_link = 0x28,
  sh_entsize = 0x38,
  st_name = 0x00,
  st_value = 0x08,
  sht_symtab = 2,
};

// Bounds-checked view of the file; it keeps a reference, so the vector must outlive it.
class Reader
{
public:
  explicit Reader(const std::vector<unsigned char>& b) : bytes(b) {}

  const unsigned char* at(std::uint64_t offset, std::uint64_t length) const
  {
    // Subtracting after the first test avoids offset + length, which could wrap for a huge offset.
    if (offset > bytes.size() || length > bytes.size() - offset)
      throw std::runtime_error("the loader's ELF file is cut off");
    return bytes.data() + offset;
  }
  template <typename T>
  T get(std::uint64_t offset) const
  {
    return load_le<T>(at(offset, sizeof(T)));
  }

private:
  const std::vector<unsigned char>& bytes;
};

} // namespace

std::uint64_t elf_symbol(const std::vector<unsigned char>& elf, const std::string& name)
{
  Reader r(elf);
  if (std::memcmp(r.at(0, 6), "\177ELF\2\1", 6) != 0)
    throw std::runtime_error("the loader's ELF file is no little-endian ELF64 file");

  std::uint64_t sections = r.get<std::uint64_t>(e_shoff);
  unsigned entry_size = r.get<std::uint16_t>(e_shentsize);
  unsigned count = r.get<std::uint16_t>(e_shnum);
  for (unsigned i = 0; i < count; ++i)
    {
      std::uint64_t sh = sections + std::uint64_t{entry_size} * i;
      if (r.get<std::uint32_t>(sh + sh_type) != sht_symtab)
        continue;
      // sh_link is the index of the string table's section header.
      std::uint64_t strings = sections + std::uint64_t{entry_size} * r.get<std::uint32_t>(sh + sh_link);
      std::uint64_t string_offset = r.get<std::uint64_t>(strings + sh_offset);
      std::uint64_t string_size = r.get<std::uint64_t>(strings + sh_size);
      std::uint64_t symbols = r.get<std::uint64_t>(sh + sh_offset);
      std::uint64_t symbol_size = r.get<std::uint64_t>(sh + sh_entsize);
      std::uint64_t symbols_end = symbols + r.get<std::uint64_t>(sh + sh_size);
      // A zero entry size would keep the loop below from advancing.
      if (symbol_size == 0)
        break;
      for (std::uint64_t s = symbols; s + symbol_size <= symbols_end; s += symbol_size)
        {
          std::uint64_t n = r.get<std::uint32_t>(s + st_name);
          if (n >= string_size)
            continue;
          const char* text = reinterpret_cast<const char*>(r.at(string_offset + n, string_size - n));
          // The lengths are compared first, so compare reads no further than the name found in the
          // table, and a longer symbol with the same beginning does not match.
          if (strnlen(text, string_size - n) == name.size() && name.compare(0, name.size(), text, name.size()) == 0)
            return r.get<std::uint64_t>(s + st_value);
        }
    }
  throw std::runtime_error("the loader's ELF file has no symbol " + name);
}
