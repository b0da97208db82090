#include "image_listing.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "attribute_block.h"
#include "boot_image_layout.h"
#include "image_info_record.h"
#include "le_bytes.h"
#include "md5_hex.h"
#include "pe_file.h"

namespace {

const char* const type_names[] = {"module", "kernel", "veltor", "roottask"};

// The module table as the loader sees it, read through the file's sections. Addresses are
// image addresses for the image base 0.
class Image_view
{
public:
  Image_view(std::vector<unsigned char>& file) : pe(file), bytes(file) {}

  const unsigned char* at(std::uint64_t address, std::uint64_t length) const
  {
    return bytes.data() + pe.offset_of(address, length);
  }
  template <typename T>
  T get(std::uint64_t address) const
  {
    return load_le<T>(at(address, sizeof(T)));
  }
  std::string string(std::uint64_t address) const
  {
    const char* s = reinterpret_cast<const char*>(at(address, 1));
    std::size_t room = static_cast<std::size_t>(bytes.data() + bytes.size() - at(address, 1));
    std::size_t length = strnlen(s, room);
    if (length == room)
      throw std::runtime_error("an unterminated string in the module table");
    return std::string(s, length);
  }
  const unsigned char* end() const { return bytes.data() + bytes.size(); }

private:
  Pe_file pe;
  std::vector<unsigned char>& bytes;
};

std::string printable(const unsigned char* p, unsigned long long length)
{
  std::string out;
  for (unsigned long long i = 0; i < length; ++i)
    if (p[i] >= 0x20 && p[i] < 0x7f)
      out += static_cast<char>(p[i]);
    else
      {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", p[i]);
        out += escaped;
      }
  return out;
}

std::string attributes(const Image_view& image, std::uint64_t record)
{
  long long offset = image.get<long long>(record + Mod_info_field::attrs_offset);
  std::string out = "{";
  if (offset)
    {
      Attribute_block block = Attribute_block::at(image.at(record + offset, 4), image.end());
      Attribute_block::Record r;
      for (bool first = true; block.next(&r); first = false)
        out += (first ? "" : " ") + printable(r.key, r.key_length) + "=" + printable(r.value, r.value_length);
    }
  return out + "}";
}

} // namespace

bool list_image(std::vector<unsigned char>& file, std::ostream& out)
{
  Image_info_values info = read_image_info(&file[find_image_info(file)]);
  if (!info.stamp)
    throw std::runtime_error("no boot image: the image-info record was never filled in");

  Image_view image(file);
  std::uint64_t header = info.mod_header_offset;
  out << "cmdline: " << image.string(header + image.get<long long>(header + Mod_header_field::cmdline_offset)) << "\n";

  bool all_ok = true;
  unsigned count = image.get<std::uint32_t>(header + Mod_header_field::num_mods);
  std::uint64_t records = header + image.get<long long>(header + Mod_header_field::mods_offset);
  for (unsigned i = 0; i < count; ++i)
    {
      std::uint64_t record = records + std::uint64_t{Mod_info_field::record_size} * i;
      auto string_at = [&](unsigned field) { return image.string(record + image.get<long long>(record + field)); };
      unsigned type = image.get<std::uint64_t>(record + Mod_info_field::flags) & mod_type_mask;
      std::uint32_t size = image.get<std::uint32_t>(record + Mod_info_field::size);
      const unsigned char* contents = image.at(record + image.get<long long>(record + Mod_info_field::start_offset), size);
      bool ok = md5_hex(contents, size) == string_at(Mod_info_field::md5_offset);
      all_ok = all_ok && ok;
      out << i << " " << (type < 4 ? type_names[type] : "module") << " " << string_at(Mod_info_field::name_offset)
          << " " << size << " \"" << string_at(Mod_info_field::cmdline_offset) << "\" " << attributes(image, record)
          << " " << (ok ? "ok" : "BAD") << "\n";
    }
  return all_ok;
}
