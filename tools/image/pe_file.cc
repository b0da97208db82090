/*
 * Parses PE32+ headers in a byte vector the caller owns, translates between file offsets and image
 * addresses, and grows the last section over data to be appended. The constructor checks the
 * headers and stores where the optional header and the section table begin; the other members
 * build on those offsets. The vector may hold just the start of the file, so bounds on contents
 * are tested against file_size and bounds on headers against the vector. section_list is a copy of
 * the section headers, which extend_last_section must refresh after it writes to the bytes.
 */
#include "pe_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "util/le_bytes.h"

namespace {

// Offsets in the DOS stub, the COFF header, the PE32+ optional header and a section header.
enum : unsigned
{
  // The coff_ offsets count from the "PE\0\0" signature, so coff_size is its 4 bytes plus the 20
  // of the COFF header. The opt_ offsets count from the optional header, the sec_ offsets from one
  // section's header.
  dos_pe_offset = 0x3c,
  coff_number_of_sections = 6,
  coff_size_of_optional_header = 20,
  coff_size = 24,
  opt_magic = 0,
  opt_size_of_initialized_data = 8,
  opt_section_alignment = 32,
  opt_file_alignment = 36,
  opt_size_of_image = 56,
  opt_number_of_directories = 108,
  opt_certificate_directory_size = 148, // directory 4: the certificate table
  sec_virtual_size = 8,
  sec_virtual_address = 12,
  sec_raw_size = 16,
  sec_raw_pointer = 20,
  sec_size = 40,
  pe32_plus = 0x20b,
};

constexpr std::uint64_t page = 4096;

// The next multiple of `alignment`, or the value itself if it is one: with 4096, 4097 becomes 8192
// and 4096 stays. The alignment must not be zero.
std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment)
{
  return (value + alignment - 1) / alignment * alignment;
}

} // namespace

Pe_file::Pe_file(std::vector<unsigned char>& b) : Pe_file(b, b.size()) {}

Pe_file::Pe_file(std::vector<unsigned char>& b, std::uint64_t size) : bytes(b), file_size(size)
{
  // The 0x40 bytes of the DOS header have to be there before the PE offset at 0x3c is read; they
  // also keep the subtraction of coff_size below from wrapping.
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
    throw std::runtime_error("not a PE file");
  std::size_t pe = u32(dos_pe_offset);
  if (pe > bytes.size() - coff_size || std::memcmp(&bytes[pe], "PE\0\0", 4) != 0)
    throw std::runtime_error("not a PE file");
  section_count = load_le<std::uint16_t>(&bytes[pe + coff_number_of_sections]);
  optional_header = pe + coff_size;
  section_table = optional_header + load_le<std::uint16_t>(&bytes[pe + coff_size_of_optional_header]);
  // The table's end is tested first. With at least one section of 40 bytes behind the start of the
  // optional header, the two bytes of its magic are then sure to lie inside the vector.
  if (section_table + std::size_t{sec_size} * section_count > bytes.size() || section_count == 0
      || load_le<std::uint16_t>(&bytes[optional_header + opt_magic]) != pe32_plus)
    throw std::runtime_error("a PE file without PE32+ headers");
  section_list.reserve(section_count);
  for (unsigned i = 0; i < section_count; ++i)
    section_list.push_back(read_section(i));
}

// Meant to be asked again with more bytes while the answer exceeds first.size(). Too few bytes for
// the PE offset give 64, too few for the COFF header give that header's end, and after that the
// end of the section table is known. With the signature at 128, an optional header of 240 bytes
// and 3 sections it is 128 + 24 + 240 + 3 * 40 = 512.
std::size_t Pe_file::headers_end(const std::vector<unsigned char>& first)
{
  if (first.size() < dos_pe_offset + 4)
    return dos_pe_offset + 4;
  std::size_t coff = load_le<std::uint32_t>(&first[dos_pe_offset]);
  if (coff + coff_size > first.size())
    return coff + coff_size;
  return coff + coff_size + load_le<std::uint16_t>(&first[coff + coff_size_of_optional_header])
         + std::size_t{sec_size} * load_le<std::uint16_t>(&first[coff + coff_number_of_sections]);
}

std::uint32_t Pe_file::u32(std::size_t offset) const
{
  if (offset + 4 > bytes.size())
    throw std::runtime_error("the PE headers are cut off");
  return load_le<std::uint32_t>(&bytes[offset]);
}

void Pe_file::set_u32(std::size_t offset, std::uint32_t value) { store_le(&bytes[offset], value); }

std::size_t Pe_file::section_header(unsigned index) const
{
  return section_table + std::size_t{sec_size} * index;
}

Pe_file::Section Pe_file::read_section(unsigned index) const
{
  std::size_t s = section_header(index);
  const char* name = reinterpret_cast<const char*>(&bytes[s]);
  // A section name fills up to 8 bytes and has no terminating zero when it takes all of them,
  // hence strnlen.
  return Section{std::string(name, strnlen(name, 8)), u32(s + sec_virtual_size), u32(s + sec_virtual_address),
                 u32(s + sec_raw_size), u32(s + sec_raw_pointer)};
}

std::uint32_t Pe_file::size_of_image() const { return u32(optional_header + opt_size_of_image); }
std::uint32_t Pe_file::size_of_initialized_data() const
{
  return u32(optional_header + opt_size_of_initialized_data);
}
std::uint32_t Pe_file::section_alignment() const { return u32(optional_header + opt_section_alignment); }
std::uint32_t Pe_file::file_alignment() const { return u32(optional_header + opt_file_alignment); }

std::uint64_t Pe_file::address_of(std::size_t file_offset) const
{
  // For a section with raw data from 0x400 and the virtual address 0x1000, the offset 0x450 maps
  // to 0x1050. Subtracting before comparing keeps pointer plus size from overflowing 32 bits.
  for (const Section& s : sections())
    if (file_offset >= s.raw_pointer && file_offset - s.raw_pointer < s.raw_size)
      return s.virtual_address + (file_offset - s.raw_pointer);
  throw std::runtime_error("file offset outside every section");
}

std::size_t Pe_file::offset_of(std::uint64_t address, std::uint64_t length) const
{
  // The whole range must lie in one section's raw data; zero fill beyond it has no file offset.
  // The `<=` admits an address right at the end of the raw data, for a length of zero.
  for (const Section& s : sections())
    if (address >= s.virtual_address && address - s.virtual_address <= s.raw_size
        && length <= s.raw_size - (address - s.virtual_address))
      {
        std::size_t offset = s.raw_pointer + (address - s.virtual_address);
        // A section header can claim more raw data than the file has. Such a range is refused
        // through the exception below.
        if (offset > file_size || length > file_size - offset)
          break;
        return offset;
      }
  throw std::runtime_error("image address outside the file's sections");
}

std::uint64_t Pe_file::section_bytes_from(std::uint64_t address) const
{
  // Asking for zero bytes checks the address alone. The loop then meets the same section offset_of
  // took, and the result is the smaller of what the section and the file have left.
  std::size_t offset = offset_of(address, 0);
  for (const Section& s : sections())
    if (address >= s.virtual_address && address - s.virtual_address <= s.raw_size)
      return std::min<std::uint64_t>(s.raw_size - (address - s.virtual_address), file_size - offset);
  throw std::runtime_error("image address outside the file's sections");
}

// The directory must be counted in the header and lie before the section table, or its size would
// be read from other data. The size is the second half of entry 4: the directories start at 112,
// so 112 + 4 * 8 + 4 = 148.
bool Pe_file::is_signed() const
{
  return u32(optional_header + opt_number_of_directories) > 4
         && optional_header + opt_certificate_directory_size + 4 <= section_table
         && u32(optional_header + opt_certificate_directory_size) != 0;
}

Pe_file::Extension Pe_file::extend_last_section(std::uint64_t size)
{
  std::size_t last = section_header(section_count - 1);
  Section s = sections().back();
  // Growing the section over bytes behind it that belong to no section would load them as part of
  // it, so the section has to end exactly where the file does.
  if (std::uint64_t{s.raw_pointer} + s.raw_size != file_size)
    throw std::runtime_error("the loader's last section does not end the file");

  // A file of 0x5200 bytes gets its data at 0x6000. If the last section has its raw data at 0x4000
  // and the address 0x7000, the data's address is 0x7000 + 0x2000 = 0x9000. Raw data at 0x4200
  // would make it 0x8e00, which is refused, as it starts no page.
  std::uint64_t start = round_up(file_size, page);
  std::uint64_t address = s.virtual_address + (start - s.raw_pointer);
  // The section's zero fill must end before the data, and the data must start a page in memory.
  if (s.virtual_size > start - s.raw_pointer || address % page != 0)
    throw std::runtime_error("the loader's last section cannot be extended page-aligned");

  // These refusals come before the first set_u32, which is what leaves the headers untouched on
  // failure. `size` is compared alone first, so that address + size cannot wrap around.
  const std::uint64_t limit = 0xffffffffull;
  std::uint64_t alignment = std::max<std::uint64_t>({file_alignment(), section_alignment(), page});
  if (size > limit || round_up(address + size, alignment) > limit)
    throw std::runtime_error("the boot image is too large: a PE file addresses at most 4 GiB, and this one "
                             "would need " + std::to_string(address + size) + " bytes");
  std::uint64_t end = round_up(start + size, std::max<std::uint64_t>(file_alignment(), page));
  std::uint64_t new_size = end - s.raw_pointer;

  // With both sizes equal, the section has no zero fill left and the firmware loads its full
  // length from the file.
  set_u32(last + sec_virtual_size, static_cast<std::uint32_t>(new_size));
  set_u32(last + sec_raw_size, static_cast<std::uint32_t>(new_size));
  // `s` is a copy from before the change, so s.raw_size below is still the old size and just the
  // growth is added: from 0x1200 to 0x5000 that is 0x3e00.
  section_list.back() = read_section(section_count - 1);
  set_u32(optional_header + opt_size_of_initialized_data,
          static_cast<std::uint32_t>(size_of_initialized_data() + (new_size - s.raw_size)));
  set_u32(optional_header + opt_size_of_image,
          static_cast<std::uint32_t>(round_up(s.virtual_address + new_size, section_alignment())));
  return Extension{address, start, end};
}
