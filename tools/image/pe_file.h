#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The headers of a PE32+ file (a UEFI application) over its bytes, enough to map file offsets to
// image addresses and to extend the last section over appended data.
class Pe_file
{
public:
  struct Section
  {
    std::string name;
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_pointer;
  };

  // Refuses anything but a PE32+ file whose headers lie inside `bytes`, the file's first bytes
  // (all of them, or as many as hold the headers of a file of `file_size` bytes).
  explicit Pe_file(std::vector<unsigned char>& bytes);
  Pe_file(std::vector<unsigned char>& bytes, std::uint64_t file_size);

  // How many of the file's first bytes its headers take, through the section table, as far as
  // `first`, the file's first bytes, tell: more than first.size() when that is too few to tell
  // or to hold them.
  static std::size_t headers_end(const std::vector<unsigned char>& first);

  // Read once, when the headers are: a listing maps an address for every field it reads.
  const std::vector<Section>& sections() const { return section_list; }
  std::uint32_t size_of_image() const;
  std::uint32_t size_of_initialized_data() const;
  std::uint32_t section_alignment() const;
  std::uint32_t file_alignment() const;

  // The image address (relative to the image base) of a file offset inside a section's raw
  // data, and back; refused outside every section.
  std::uint64_t address_of(std::size_t file_offset) const;
  std::size_t offset_of(std::uint64_t address, std::uint64_t length) const;
  // How many bytes of its section's raw data lie in the file from `address` on; refused
  // outside every section. Data behind the last section (a signature) belongs to none.
  std::uint64_t section_bytes_from(std::uint64_t address) const;

  // Whether the file carries a certificate table: it is signed, and any byte added behind it
  // breaks the signature.
  bool is_signed() const;

  // Where data appended to the file lies, and where the file then ends.
  struct Extension
  {
    std::uint64_t address;     // the image address of the data's first byte
    std::uint64_t file_offset; // the first page boundary behind the file
    std::uint64_t file_end;    // the data's end, rounded up to the file alignment
  };
  // Extends the last section, with the image size to match, over `size` bytes at the first page
  // boundary behind the file, so that the firmware loads them with the image. Only the headers
  // change; the caller writes the data (zeroes up to it and behind it). Refused, with nothing
  // changed, when the image would pass what the headers' 32-bit fields address.
  Extension extend_last_section(std::uint64_t size);

private:
  std::size_t section_header(unsigned index) const;
  Section read_section(unsigned index) const;
  std::uint32_t u32(std::size_t offset) const;
  void set_u32(std::size_t offset, std::uint32_t value);

  std::vector<unsigned char>& bytes;
  std::uint64_t file_size;
  std::size_t optional_header = 0;
  std::size_t section_table = 0;
  unsigned section_count = 0;
  std::vector<Section> section_list;
};
