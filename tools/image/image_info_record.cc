/*
 * Finds, reads and writes the record through which the loader learns where its payload lies, and
 * derives the values that go into it. The stamp doubles as the mark of a filled record: zero means
 * that no image has been added. Reading and writing take a bare pointer without a length, so the
 * offset should come from find_image_info, which checks that the record fits.
 */
#include "image_info_record.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "md5_hex.h"
#include "modules/boot_image_layout.h"
#include "util/le_bytes.h"

Image_info_values describe_payload(const Payload& payload, std::uint64_t loader_end,
                                   std::uint64_t payload_start)
{
  // Non-zero and the same for the same payload, so that two builds of one image are identical.
  // The head carries every module's digest, so it stands for the whole payload.
  std::string digest = md5_hex(payload.bytes.data(), payload.head_size);
  // Eight hex digits are exactly 32 bits, so the conversion loses nothing: "0000002a" gives 42. A
  // result of zero becomes 1 below, since zero would read as no image.
  std::uint32_t stamp = static_cast<std::uint32_t>(std::stoul(digest.substr(0, 8), nullptr, 16));

  Image_info_values v;
  v.stamp = stamp ? stamp : 1;
  v.base_address = 0;
  v.loader_end = loader_end;
  v.payload_start = payload_start;
  // Despite its name this is an address: a payload at 0x200000 with its header 0x40 bytes in gives
  // 0x200040.
  v.mod_header_offset = payload_start + payload.mod_header_offset;
  return v;
}

std::size_t find_image_info(const std::vector<unsigned char>& file)
{
  static const char magic[] = IMAGE_INFO_MAGIC;
  auto search = [&](std::vector<unsigned char>::const_iterator from) {
    // `sizeof magic` counts the string's terminating zero, so that byte has to match too.
    return std::search(from, file.end(), magic, magic + sizeof magic);
  };
  auto first = search(file.begin());
  if (first == file.end())
    throw std::runtime_error("the loader has no image-info record (magic \"" IMAGE_INFO_MAGIC "\" missing)");
  // Starting one byte after the first match also catches a second one that overlaps it.
  if (search(first + 1) != file.end())
    throw std::runtime_error("the loader's image-info magic occurs more than once");
  std::size_t offset = static_cast<std::size_t>(first - file.begin());
  if (file.size() - offset < Image_info_field::size)
    throw std::runtime_error("the loader's image-info record is cut off");
  return offset;
}

void write_image_info(unsigned char* record, const Image_info_values& values)
{
  using namespace Image_info_field;
  // The bare names are the fields' offsets within the record; those behind `values.` are what is
  // stored there.
  store_le(record + stamp, values.stamp);
  store_le(record + base_address, values.base_address);
  store_le(record + loader_end, values.loader_end);
  store_le(record + payload_start, values.payload_start);
  store_le(record + mod_header_offset, values.mod_header_offset);
}

// A zero stamp is returned like any other value; what it means is left to the caller, as
// Image_file refuses a non-zero one and read_image a zero one.
Image_info_values read_image_info(const unsigned char* record)
{
  using namespace Image_info_field;
  Image_info_values v;
  v.stamp = load_le<std::uint32_t>(record + stamp);
  v.base_address = load_le<std::uint64_t>(record + base_address);
  v.loader_end = load_le<std::uint64_t>(record + loader_end);
  v.payload_start = load_le<std::uint64_t>(record + payload_start);
  v.mod_header_offset = load_le<std::uint64_t>(record + mod_header_offset);
  return v;
}
