#pragma once

#include <cstdint>
#include <vector>

#include "boot_image_plan.h"

// The payload as it lies behind the loader, for a payload start on a page boundary: the image
// attribute block, the module-info header, the records, the modules' attribute blocks, the
// strings, then each module's contents on pages of its own; the end is page aligned.
struct Payload
{
  std::vector<unsigned char> bytes;
  // The module-info header, from the payload's first byte.
  std::uint64_t mod_header_offset = 0;
};

Payload build_payload(const Boot_image_plan& plan);
