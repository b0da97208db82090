/*
 * Lays out a boot image's payload: the image's attribute block, the module header, one record per
 * module, the modules' attribute blocks, the strings, and then the aligned module contents.
 * `payload_head` needs only sizes and digests, so it can place contents that are not in memory;
 * `build_payload` works those out from a plan that holds its contents and copies them in. Space
 * for the header and records is reserved first and filled in as the things they point to get their
 * places. Positions are kept as offsets because growing the vector may move its bytes.
 */
#include "payload.h"

#include <algorithm>
#include <cstring>

#include "md5_hex.h"
#include "modules/boot_image_layout.h"
#include "util/le_bytes.h"

namespace {

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment)
{
  // Any non-zero alignment works, not just powers of two: 13 to 8 gives 20 / 8 * 8 = 16, and 16
  // stays 16.
  return (value + alignment - 1) / alignment * alignment;
}

class Writer
{
public:
  std::uint64_t size() const { return bytes.size(); }
  void pad_to(std::uint64_t alignment) { bytes.resize(round_up(bytes.size(), alignment)); }
  std::uint64_t append(const void* data, std::size_t size)
  {
    std::uint64_t at = bytes.size();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return at;
  }
  // Takes the terminating NUL along, so an empty string still takes one byte.
  std::uint64_t append_string(const std::string& s) { return append(s.c_str(), s.size() + 1); }
  std::uint64_t reserve(std::size_t size)
  {
    // The new bytes are zero until they are filled in.
    std::uint64_t at = bytes.size();
    bytes.resize(at + size);
    return at;
  }
  // Valid only until the next append: take every offset an append returns before asking.
  unsigned char* at(std::uint64_t offset) { return bytes.data() + offset; }

  std::vector<unsigned char> bytes;
};

// Offsets in the records are relative to the record and may be negative.
void store_offset(Writer& w, std::uint64_t record, unsigned field, std::uint64_t target)
{
  // The unsigned difference wraps and the cast makes it signed: record 100 and target 40 give -60.
  store_le<long long>(w.at(record + field), static_cast<long long>(target - record));
}

// What the head below takes at most (the image's attribute block may be followed by up to 7
// bytes of padding), so that it is written into one allocation, not grown as it goes.
std::size_t head_size_bound(const Boot_image_plan& plan, const std::vector<Module_summary>& modules,
                            std::size_t second_md5_size)
{
  // Each `+ 1` is a string's NUL. Anything added to the head must be counted here too; too low a
  // bound costs a reallocation but leaves the offsets right.
  std::size_t size = encoded_attributes_size(plan.attributes) + 7 + Mod_header_field::size +
                     Mod_info_field::record_size * plan.modules.size() + plan.cmdline.size() + 1;
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
      const Boot_image_plan::Module& m = plan.modules[i];
      if (!m.attributes.empty())
        size += encoded_attributes_size(m.attributes);
      size += m.name.size() + 1 + m.cmdline.size() + 1 + second_md5_size + 1 + modules[i].md5.size() + 1;
    }
  return size;
}

} // namespace

// `modules` must hold one summary for each of the plan's modules, in the same order, as both are
// read by the same index.
Payload_head payload_head(const Boot_image_plan& plan, const std::vector<Module_summary>& modules)
{
  // No second part: each module's second digest is that of nothing.
  static const std::string nothing_md5 = md5_hex("", 0);
  Writer w;
  w.bytes.reserve(head_size_bound(plan, modules, nothing_md5.size()));
  std::vector<unsigned char> image_block = encode_attributes(plan.attributes);
  w.append(image_block.data(), image_block.size());

  // The attribute block can end anywhere; this puts the header at a multiple of 8 from the
  // payload's start.
  w.pad_to(8);
  std::uint64_t header = w.reserve(Mod_header_field::size);
  std::uint64_t records = w.reserve(Mod_info_field::record_size * plan.modules.size());
  std::memcpy(w.at(header + Mod_header_field::magic), mod_header_magic, mod_magic_size);
  store_le<unsigned>(w.at(header + Mod_header_field::num_mods),
                     static_cast<unsigned>(plan.modules.size()));
  store_le<long long>(w.at(header + Mod_header_field::mods_offset),
                      static_cast<long long>(records - header));

  auto record = [&](std::size_t i) { return records + Mod_info_field::record_size * i; };
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
      const Boot_image_plan::Module& m = plan.modules[i];
      // The field has 32 bits, so a size must not exceed 0xffffffff, the limit the manifest reader
      // enforces.
      std::uint32_t size = static_cast<std::uint32_t>(modules[i].size);
      std::memcpy(w.at(record(i) + Mod_info_field::magic), mod_info_magic, mod_magic_size);
      store_le<unsigned long long>(w.at(record(i) + Mod_info_field::flags),
                                   static_cast<unsigned long long>(m.type));
      store_le(w.at(record(i) + Mod_info_field::size), size);
      store_le(w.at(record(i) + Mod_info_field::second_size), size);
      // A block only for modules that have attributes; offset 0 (the magic) means none.
      if (!m.attributes.empty())
        {
          std::vector<unsigned char> block = encode_attributes(m.attributes);
          // The append runs as an argument, before `store_offset` asks for the record's address,
          // so that address is still valid when written to.
          store_offset(w, record(i), Mod_info_field::attrs_offset, w.append(block.data(), block.size()));
        }
    }

  std::uint64_t cmdline = w.append_string(plan.cmdline);
  store_le<long long>(w.at(header + Mod_header_field::cmdline_offset), static_cast<long long>(cmdline - header));
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
      const Boot_image_plan::Module& m = plan.modules[i];
      store_offset(w, record(i), Mod_info_field::name_offset, w.append_string(m.name));
      store_offset(w, record(i), Mod_info_field::cmdline_offset, w.append_string(m.cmdline));
      store_offset(w, record(i), Mod_info_field::second_md5_offset, w.append_string(nothing_md5));
      store_offset(w, record(i), Mod_info_field::md5_offset, w.append_string(modules[i].md5));
    }

  Payload_head head;
  head.mod_header_offset = header;
  // The end of the strings, before any padding; `bytes` stops here as well, while `size` also
  // covers the contents.
  head.head_size = w.size();
  // With an alignment of 4096, a head of 1000 bytes and modules of 5000 and 10 bytes, the contents
  // start at 4096 and 12288 and the payload's size is 16384. An empty module does not advance
  // `next`, so it shares its offset with the one after it.
  std::uint64_t next = round_up(w.size(), module_alignment);
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
      store_offset(w, record(i), Mod_info_field::start_offset, next);
      head.contents.push_back(next);
      next = round_up(next + modules[i].size, module_alignment);
    }
  head.size = next;
  head.bytes = std::move(w.bytes);
  return head;
}

// The plan's modules must carry their contents; the manifest reader leaves them in their files.
Payload build_payload(const Boot_image_plan& plan)
{
  std::vector<Module_summary> modules;
  for (const Boot_image_plan::Module& m : plan.modules)
    modules.push_back(Module_summary{m.contents.size(), md5_hex(m.contents.data(), m.contents.size())});
  Payload_head head = payload_head(plan, modules);

  Payload payload{std::move(head.bytes), head.mod_header_offset, head.head_size};
  // Zero-fills the gaps before, between and after the contents, which are then copied to the
  // offsets their records already hold.
  payload.bytes.resize(head.size);
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    std::copy(plan.modules[i].contents.begin(), plan.modules[i].contents.end(),
              payload.bytes.begin() + static_cast<std::ptrdiff_t>(head.contents[i]));
  return payload;
}
