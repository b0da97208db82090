// The image tool's listing of a fuzzed file: the PE sections, the image-info record, the
// module table, the attribute blocks and the digests.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "image_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::vector<unsigned char> file(data, data + size);
  std::ostringstream out;
  try
    {
      list_image(file, out);
    }
  catch (const std::runtime_error&)
    {
      // A refusal with the reason.
    }
  return 0;
}
