// The image tool's listing of a fuzzed file: the PE sections, the image-info record, the
// module table, the attribute blocks and the digests, printed as text and as JSON.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "file_io.h"
#include "image_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // The file's bytes are read where the fuzzer holds them, with no file between.
  Memory_bytes in("fuzz.efi", data, size);
  std::ostringstream out;
  try
    {
      Image_listing listing = read_listing(in);
      print_listing(listing, out);
      print_listing_json(listing, out);
    }
  catch (const std::runtime_error&)
    {
      // A refusal with the reason.
    }
  return 0;
}
