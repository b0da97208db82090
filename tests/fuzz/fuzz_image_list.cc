// The image tool's listing of a fuzzed file: the PE sections, the image-info record, the
// module table, the attribute blocks and the digests, printed as text and as JSON.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "image_listing.h"
#include "temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static Temp_dir dir;
  dir.write("fuzz.efi", std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  try
    {
      Image_listing listing = read_listing(dir.path("fuzz.efi"));
      print_listing(listing, out);
      print_listing_json(listing, out);
    }
  catch (const std::runtime_error&)
    {
      // A refusal with the reason.
    }
  return 0;
}
