#include "image_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "file_io.h"
#include "image_file.h"
#include "image_info_record.h"
#include "md5/md5.h"
#include "md5_hex.h"
#include "modules/attribute_block.h"
#include "modules/boot_image_layout.h"
#include "pe_file.h"
#include "sha256/sha256.h"
#include "util/le_bytes.h"

namespace {

// Enough for the headers of any loader; a PE file's headers lie in its first page.
constexpr std::size_t header_bytes = 64 * 1024;
constexpr std::size_t first_header_bytes = 4 * 1024;
// Strings and attribute blocks longer than this count as unterminated.
constexpr std::size_t max_table_item = 1 << 20;

// The module table as the loader sees it, read through the file's sections. Addresses are
// image addresses for the image base 0.
class Image_view
{
public:
  Image_view(const Byte_source& f, std::vector<unsigned char>& headers) : in(f), pe(headers, f.size()) {}

  // `length` bytes at `address`, readable until the view's next read: where the source holds
  // them, or in the view's scratch buffer.
  const unsigned char* bytes(std::uint64_t address, std::uint64_t length) const
  {
    // The range is checked against the file before anything is allocated for it: a section
    // header may claim any size.
    std::size_t offset = pe.offset_of(address, length);
    return in.bytes_at(offset, static_cast<std::size_t>(length), scratch);
  }
  // A field, without a buffer of its own: a listing reads several for each module.
  template <typename T>
  T get(std::uint64_t address) const
  {
    unsigned char field[sizeof(T)];
    in.read_at(pe.offset_of(address, sizeof field), field, sizeof field);
    return load_le<T>(field);
  }
  // As many bytes as there are from `address` to its section's end, at most `limit`; their
  // number in `length`.
  const unsigned char* up_to(std::uint64_t address, std::size_t limit, std::size_t& length) const
  {
    length = static_cast<std::size_t>(std::min<std::uint64_t>(limit, pe.section_bytes_from(address)));
    return bytes(address, length);
  }
  // Read in growing pieces: strings are short, and reading the longest allowed one for each
  // made a listing's cost the number of strings times the file's size.
  std::string string(std::uint64_t address) const
  {
    for (std::size_t piece = 256;; piece *= 2)
      {
        std::size_t want = std::min(piece, max_table_item), length;
        const unsigned char* b = up_to(address, want, length);
        const unsigned char* nul = std::find(b, b + length, 0);
        if (nul != b + length)
          return std::string(b, nul);
        if (length < want || want == max_table_item)
          throw std::runtime_error("an unterminated string in the module table");
      }
  }
  std::vector<Attribute> attributes(std::uint64_t block) const
  {
    std::size_t length;
    const unsigned char* b = up_to(block, max_table_item, length);
    Attribute_block walk = Attribute_block::at(b, b + length);
    std::vector<Attribute> out;
    for (Attribute_block::Record r; walk.next(&r);)
      out.push_back(Attribute{std::string(reinterpret_cast<const char*>(r.key), r.key_length),
                              std::string(reinterpret_cast<const char*>(r.value), r.value_length)});
    return out;
  }
  // The contents' MD5 digest in hex, and their SHA-256 into `sha256`, in one pass.
  std::string digests(std::uint64_t address, std::uint32_t size, std::array<unsigned char, 32>& sha256) const
  {
    std::uint64_t offset = pe.offset_of(address, size);
    Md5 digest;
    Sha256 measured;
    for (std::uint64_t done = 0; done < size;)
      {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(stream_chunk, size - done));
        const unsigned char* piece = in.bytes_at(offset + done, n, scratch);
        digest.update(piece, n);
        measured.update(piece, n);
        done += n;
      }
    measured.digest(sha256.data());
    return md5_hex(digest);
  }

  std::vector<std::string> sbat_lines() const
  {
    std::vector<std::string> lines;
    for (const Pe_file::Section& s : pe.sections())
      if (s.name == ".sbat")
        {
          std::uint32_t length = std::min(s.virtual_size, s.raw_size);
          const unsigned char* b = bytes(s.virtual_address, length);
          std::string text(b, std::find(b, b + length, 0));
          for (std::size_t at = 0, end; at < text.size(); at = end + 1)
            {
              end = std::min(text.find('\n', at), text.size());
              lines.push_back(text.substr(at, end - at));
            }
        }
    return lines;
  }

private:
  const Byte_source& in;
  Pe_file pe;
  // What a read from a file goes into; one from memory needs none.
  mutable std::vector<unsigned char> scratch;
};

// The image-info record's file offset: the first occurrence of its magic, which lies in the
// loader's data ahead of the payload.
std::uint64_t find_record(const Byte_source& in)
{
  static const char magic[] = IMAGE_INFO_MAGIC;
  const std::size_t overlap = sizeof magic - 1;
  // The record lies near the file's start, so the search reads windows that grow from a page
  // to a modest size, no larger than the file, each overlapping the last by the magic's length
  // less one.
  constexpr std::size_t first_window = 4 * 1024;
  constexpr std::size_t last_window = 64 * 1024;
  // Each window is read where the source holds it, or into one buffer that grows with them.
  std::vector<unsigned char> scratch;
  for (std::uint64_t offset = 0, n = 0;;)
    {
      std::size_t window = std::min(last_window, std::max<std::size_t>(first_window, 2 * n));
      n = std::min<std::uint64_t>(window, in.size() - offset);
      const unsigned char* bytes = in.bytes_at(offset, static_cast<std::size_t>(n), scratch);
      // The C library's search: a byte-by-byte one costs as much as the rest of a listing.
      const void* found = memmem(bytes, static_cast<std::size_t>(n), magic, sizeof magic);
      if (found)
        return offset + static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
      if (offset + n == in.size())
        break;
      offset += n - overlap;
    }
  throw std::runtime_error("a PE file without the loader's image-info record");
}

// The length of the well-formed UTF-8 sequence at `p` (of `n` bytes), or 0 if there is none.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n)
{
  // For each lead byte: the sequence's length and the range of its second byte, which rules out
  // overlong forms, surrogates and code points past U+10FFFF.
  struct Lead
  {
    unsigned char first, last, length, low, high;
  };
  static const Lead leads[] = {{0xc2, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf}, {0xe1, 0xec, 3, 0x80, 0xbf},
                               {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf}, {0xf0, 0xf0, 4, 0x90, 0xbf},
                               {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f}};
  for (const Lead& l : leads)
    if (p[0] >= l.first && p[0] <= l.last)
      {
        if (n < l.length || p[1] < l.low || p[1] > l.high)
          return 0;
        for (std::size_t i = 2; i < l.length; ++i)
          if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
        return l.length;
      }
  return 0;
}

// A JSON string that carries the bytes faithfully: well-formed UTF-8 as it is, control
// characters escaped, and each byte that is no part of well-formed UTF-8 as the lone surrogate
// U+DC00 + byte (the convention of Python's "surrogateescape"), so that a reader decoding with
// that convention gets the file's bytes back and no byte is taken for another character.
std::string json_string(const std::string& text)
{
  std::string out = "\"";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0, n = text.size(); i < n;)
    {
      unsigned char c = p[i];
      char escaped[8];
      if (c == '"' || c == '\\')
        out += std::string("\\") + static_cast<char>(c);
      else if (c >= 0x20 && c < 0x7f)
        out += static_cast<char>(c);
      else if (std::size_t length = c >= 0x80 ? utf8_sequence(p + i, n - i) : 0)
        {
          out.append(text, i, length);
          i += length;
          continue;
        }
      else
        {
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c < 0x80 ? c : 0xdc00u + c);
          out += escaped;
        }
      ++i;
    }
  return out + "\"";
}

std::string type_name(int type) { return mod_type_names[type < static_cast<int>(mod_type_count) ? type : 0]; }

Image_listing read_image(const Byte_source& in)
{
  // As many of the first bytes as the headers take, from a page on: a copy of all that may hold
  // them cost more than the rest of a listing of a small file.
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), header_bytes));
  std::vector<unsigned char> headers;
  for (std::size_t want = std::min(most, first_header_bytes); want > headers.size();
       want = std::min(most, Pe_file::headers_end(headers)))
    {
      headers.resize(want);
      in.read_at(0, headers.data(), headers.size());
    }
  Image_view image(in, headers);
  std::uint64_t record_offset = find_record(in);
  std::vector<unsigned char> record(Image_info_field::size);
  in.read_at(record_offset, record.data(), record.size());
  Image_info_values info = read_image_info(record.data());
  if (!info.stamp)
    throw std::runtime_error("a loader without a boot image (its image-info record was never filled in)");

  Image_listing listing;
  listing.sbat = image.sbat_lines();
  for (const Attribute& a : image.attributes(info.payload_start))
    if (a.key == board_attribute && listing.board.empty())
      listing.board = a.value;

  std::uint64_t header = info.mod_header_offset;
  listing.cmdline = image.string(header + image.get<long long>(header + Mod_header_field::cmdline_offset));
  unsigned count = image.get<std::uint32_t>(header + Mod_header_field::num_mods);
  std::uint64_t records = header + image.get<long long>(header + Mod_header_field::mods_offset);
  for (unsigned i = 0; i < count; ++i)
    {
      std::uint64_t r = records + std::uint64_t{Mod_info_field::record_size} * i;
      auto target = [&](unsigned field) { return r + image.get<long long>(r + field); };
      Image_listing::Module m;
      m.type = static_cast<int>(image.get<std::uint64_t>(r + Mod_info_field::flags) & mod_type_mask);
      m.name = image.string(target(Mod_info_field::name_offset));
      m.size = image.get<std::uint32_t>(r + Mod_info_field::size);
      m.cmdline = image.string(target(Mod_info_field::cmdline_offset));
      if (image.get<long long>(r + Mod_info_field::attrs_offset))
        m.attributes = image.attributes(target(Mod_info_field::attrs_offset));
      m.md5 = image.string(target(Mod_info_field::md5_offset));
      m.ok = image.digests(target(Mod_info_field::start_offset), m.size, m.sha256) == m.md5;
      listing.modules.push_back(std::move(m));
    }
  return listing;
}

} // namespace

std::string printable(const std::string& s)
{
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c < 0x7f)
      out += static_cast<char>(c);
    else
      {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out += escaped;
      }
  return out;
}

bool Image_listing::all_ok() const
{
  return std::all_of(modules.begin(), modules.end(), [](const Module& m) { return m.ok; });
}

Image_listing read_listing(const std::string& path)
{
  Input_file in(path);
  return read_listing(in);
}

Image_listing read_listing(const Byte_source& in)
{
  Listing_reading reading = try_read_listing(in);
  if (!reading.refusal.empty())
    throw std::runtime_error(reading.refusal);
  return std::move(reading.listing);
}

Listing_reading try_read_listing(const Byte_source& in)
{
  try
    {
      return {read_image(in), {}};
    }
  catch (const std::runtime_error& e)
    {
      return {{}, "'" + in.path() + "' is not a loader image with a boot image: " + e.what()};
    }
}

void print_listing(const Image_listing& listing, std::ostream& out)
{
  out << "board: " << (listing.board.empty() ? "unknown" : printable(listing.board)) << "\n";
  for (const std::string& line : listing.sbat)
    out << "sbat: " << printable(line) << "\n";
  if (listing.sbat.empty())
    out << "sbat: none\n";
  out << "cmdline: " << printable(listing.cmdline) << "\n";
  for (std::size_t i = 0; i < listing.modules.size(); ++i)
    {
      const Image_listing::Module& m = listing.modules[i];
      out << i << " " << type_name(m.type) << " " << printable(m.name) << " " << m.size << " \""
          << printable(m.cmdline) << "\" {";
      for (std::size_t a = 0; a < m.attributes.size(); ++a)
        out << (a ? " " : "") << printable(m.attributes[a].key) << "=" << printable(m.attributes[a].value);
      out << "} " << (m.ok ? "ok" : "BAD") << "\n";
    }
}

void print_listing_json(const Image_listing& listing, std::ostream& out)
{
  out << "{\"board\": " << (listing.board.empty() ? "null" : json_string(listing.board)) << ", \"sbat\": [";
  for (std::size_t i = 0; i < listing.sbat.size(); ++i)
    out << (i ? ", " : "") << json_string(listing.sbat[i]);
  out << "], \"cmdline\": " << json_string(listing.cmdline) << ", \"ok\": " << (listing.all_ok() ? "true" : "false")
      << ", \"modules\": [";
  for (std::size_t i = 0; i < listing.modules.size(); ++i)
    {
      const Image_listing::Module& m = listing.modules[i];
      out << (i ? ", " : "") << "{\"index\": " << i << ", \"type\": " << json_string(type_name(m.type))
          << ", \"name\": " << json_string(m.name) << ", \"size\": " << m.size
          << ", \"cmdline\": " << json_string(m.cmdline) << ", \"attributes\": [";
      for (std::size_t a = 0; a < m.attributes.size(); ++a)
        out << (a ? ", " : "") << "{\"key\": " << json_string(m.attributes[a].key)
            << ", \"value\": " << json_string(m.attributes[a].value) << "}";
      out << "], \"md5\": " << json_string(m.md5) << ", \"ok\": " << (m.ok ? "true" : "false") << "}";
    }
  out << "]}\n";
}
