// The image tool's listing of a fuzzed file: the PE sections, the image-info record, the
// module table, the attribute blocks and the digests, printed as text and as JSON.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "file_io.h"
#include "image_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // The file's bytes are read where the fuzzer holds them, with no file between.
  Memory_bytes in("fuzz.efi", data, size);
  // A refusal comes back as its message, made as the tool makes it.
  Listing_reading reading = try_read_listing(in);
  if (!reading.refusal.empty())
    return 0;
  std::ostringstream out;
  print_listing(reading.listing, out);
  print_listing_json(reading.listing, out);
  return 0;
}
