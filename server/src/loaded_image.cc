#include "loaded_image.h"

#include <stdint.h>
#include <string.h>

#include "fatal.h"
#include "le_bytes.h"
#include "runtime/link_symbols.h"

namespace {

// Offsets in a PE32+ file's headers, which the firmware keeps at the image's first byte.
enum : unsigned
{
  dos_pe_offset = 0x3c,       // u32, the PE signature from the image base
  coff_header_size = 24,      // "PE\0\0" and the file header
  optional_magic = 0,         // u16, 0x20b for PE32+
  optional_size_of_image = 56, // u32
};
constexpr uint16_t pe32_plus = 0x20b;
// The headers come first in the image; a signature further away is not one.
constexpr unsigned max_pe_offset = 0x1000;

} // namespace

unsigned long long loaded_image_end()
{
  const unsigned char* base = reinterpret_cast<const unsigned char*>(image_base());
  unsigned pe = load_le<uint32_t>(base + dos_pe_offset);
  const unsigned char* optional = base + pe + coff_header_size;
  if (memcmp(base, "MZ", 2) != 0 || pe > max_pe_offset || memcmp(base + pe, "PE\0\0", 4) != 0
      || load_le<uint16_t>(optional + optional_magic) != pe32_plus)
    panic("quillmark image headers not found at %llx", image_base());
  return image_base() + load_le<uint32_t>(optional + optional_size_of_image);
}
