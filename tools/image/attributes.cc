/*
 * Serialises key/value pairs into one block: the magic, then a tag byte, both lengths, the key and
 * the value per pair, and a closing zero byte. encoded_attributes_size repeats the layout
 * arithmetic of encode_attributes, so a change to one needs the same change in the other.
 */
#include "attributes.h"

#include "modules/boot_image_layout.h"

namespace {

// The width code n of a length field 1 << n bytes wide.
unsigned width_code(unsigned long long length)
{
  if (length <= 0xff)
    return 0;
  if (length <= 0xffff)
    return 1;
  if (length <= 0xffffffffull)
    return 2;
  return 3;
}

void append_length(std::vector<unsigned char>& out, unsigned long long length, unsigned code)
{
  // Least significant byte first: length 300 with code 1 becomes 2c 01.
  for (unsigned i = 0; i < 1u << code; ++i)
    out.push_back(static_cast<unsigned char>(length >> (8 * i)));
}

void append(std::vector<unsigned char>& out, const std::string& text)
{
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::size_t encoded_attributes_size(const std::vector<Attribute>& attributes)
{
  std::size_t size = sizeof attr_magic + 1;
  for (const Attribute& a : attributes)
    size += 1 + (std::size_t{1} << width_code(a.key.size())) + (std::size_t{1} << width_code(a.value.size())) +
            a.key.size() + a.value.size();
  return size;
}

std::vector<unsigned char> encode_attributes(const std::vector<Attribute>& attributes)
{
  std::vector<unsigned char> out;
  out.reserve(encoded_attributes_size(attributes));
  out.assign(attr_magic, attr_magic + sizeof attr_magic);
  for (const Attribute& a : attributes)
    {
      unsigned key_code = width_code(a.key.size());
      unsigned value_code = width_code(a.value.size());
      // The key's code sits in bits 0 and 1, the value's in bits 2 and 3: a 3-byte key with a
      // 300-byte value adds 0 | 1 << 2.
      out.push_back(static_cast<unsigned char>(attr_tag_record | key_code | value_code << 2));
      append_length(out, a.key.size(), key_code);
      append_length(out, a.value.size(), value_code);
      append(out, a.key);
      append(out, a.value);
    }
  out.push_back(0);
  return out;
}
