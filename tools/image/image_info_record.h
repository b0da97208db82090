#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "payload.h"

// The fields of the loader's image-info record that the image tool writes.
struct Image_info_values
{
  std::uint32_t stamp = 0;
  std::uint64_t base_address = 0;
  std::uint64_t loader_end = 0;
  std::uint64_t payload_start = 0;
  std::uint64_t mod_header_offset = 0;
};

// The values for `payload` placed at the image address `payload_start`, behind a loader whose
// zero-initialised data ends at `loader_end`, for the image base 0.
Image_info_values describe_payload(const Payload& payload, std::uint64_t loader_end,
                                   std::uint64_t payload_start);

// The file offset of the record: its magic must occur exactly once, or the file is refused.
std::size_t find_image_info(const std::vector<unsigned char>& file);

// Writes the values into the record; the magic, the reserved fields and `extra_address` stay.
void write_image_info(unsigned char* record, const Image_info_values& values);
Image_info_values read_image_info(const unsigned char* record);
