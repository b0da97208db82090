#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot_image_plan.h"

// The payload as it lies behind the loader, for a payload start on a page boundary: the image
// attribute block, the module-info header, the records, the modules' attribute blocks, the
// strings (the head), then each module's contents on pages of its own; the end is page aligned.
struct Payload
{
  std::vector<unsigned char> bytes;
  // The module-info header, from the payload's first byte.
  std::uint64_t mod_header_offset = 0;
  // The head's size: the bytes before the first module's contents.
  std::uint64_t head_size = 0;
};

// What the head says of a module's contents.
struct Module_summary
{
  std::uint64_t size = 0;
  std::string md5;
};

// The head alone (`bytes` ends with it), and where the rest of the payload goes: so that the
// contents can be streamed from their files behind it.
struct Payload_head : Payload
{
  // Each module's contents, from the payload's first byte.
  std::vector<std::uint64_t> contents;
  // The whole payload's size.
  std::uint64_t size = 0;
};

Payload_head payload_head(const Boot_image_plan& plan, const std::vector<Module_summary>& modules);

// The whole payload, from the contents the plan holds.
Payload build_payload(const Boot_image_plan& plan);
