// Host tests of the test programs' shared library: formatting, MD5 and self-relocation.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "format.h"
#include "crc32.h"
#include "md5/md5.h"
#include "relocate.h"
#include "string_sink.h"

namespace {

// The attribute makes the compiler check the arguments against the format, as it does for format
// itself.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* fmt, ...) {
  std::string out;
  va_list args;
  va_start(args, fmt);
  vformat(string_sink(out), fmt, args);
  va_end(args);
  return out;
}

// The cases cover the edges: a width is a minimum, so 0x1ab in "%02x" keeps three digits;
// INT64_MIN has no positive counterpart in int64_t; a precision shortens a string, and one beyond
// its end changes nothing.
TEST(Format, Conversions) {
  struct Case {
    std::string produced;
    const char* expected;
  } const cases[] = {
      {formatted("%x", 0u), "0"},
      {formatted("0x%lx", 0xffffffffffffffffUL), "0xffffffffffffffff"},
      {formatted("%08x", 0x1234u), "00001234"},
      {formatted("%02lx", 0x7UL), "07"},
      {formatted("%02x", 0x1abu), "1ab"},
      {formatted("%u", 4294967295u), "4294967295"},
      {formatted("%lu", 18446744073709551615UL), "18446744073709551615"},
      {formatted("%d", -5), "-5"},
      {formatted("%ld", INT64_MIN), "-9223372036854775808"},
      {formatted("%05d", -42), "-0042"},
      {formatted("%5d", -42), "  -42"},
      {formatted("[%s]", "abc"), "[abc]"},
      {formatted("[%.2s]", "abc"), "[ab]"},
      {formatted("[%.*s]", 5, "abc"), "[abc]"},
      {formatted("[%.*s]", 0, "abc"), "[]"},
      {formatted("[%4s]", "ab"), "[  ab]"},
      {formatted("%c%c", 'o', 'k'), "ok"},
      {formatted("100%%"), "100%"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.produced, c.expected);
}

// zlib's values; the host build computes them a bit at a time, the kernel eight bytes at a time.
TEST(Crc32, KnownValuesWholeAndInPieces) {
  struct Case {
    std::string input;
    uint32_t crc;
  } const cases[] = {
      {"", 0},
      {"a", 0xe8b7be43},
      {"abc", 0x352441c2},
      {"message digest", 0x20159d7f},
      {"123456789", 0xcbf43926},
  };
  for (Case const& c : cases) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.input.data());
    EXPECT_EQ(crc32(bytes, c.input.size()), c.crc) << c.input;
    // Feeds the first result back in as the start of the second: nine characters split into four
    // and five. For the empty input both pieces are empty, and the result must stay 0.
    size_t half = c.input.size() / 2;
    EXPECT_EQ(crc32(bytes + half, c.input.size() - half, crc32(bytes, half)), c.crc) << c.input;
  }
}

std::string md5_of(const void* data, size_t size) {
  Md5 md5;
  md5.update(data, size);
  // Thirty-two digits and the terminator.
  char hex[33];
  md5.hex_digest(hex);
  return hex;
}

// The digests of RFC 1321's test suite, and of lengths at the padding boundaries.
TEST(Md5, KnownDigests) {
  // MD5 pads with one byte, zeros and an 8-byte length up to a multiple of 64. With 55 bytes that
  // fits exactly (55 + 1 + 8 = 64), 56 bytes need a second block, and 64 fill a block before any
  // padding.
  struct Case {
    std::string input;
    const char* digest;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {[] {
         std::string eighty;
         for (int i = 0; i < 8; ++i) eighty += "1234567890";
         return eighty;
       }(),
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(md5_of(c.input.data(), c.input.size()), c.digest) << c.input;
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
  std::vector<uint8_t> data(1280);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // The sizes lie on both sides of the 64-byte block, so pieces end before, at and after its
  // boundary; 1000 leaves a last piece of 280 bytes.
  for (size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
    Md5 md5;
    for (size_t at = 0; at < data.size(); at += piece)
      md5.update(data.data() + at, std::min(piece, data.size() - at));
    char hex[33];
    md5.hex_digest(hex);
    EXPECT_STREQ(hex, "82829f1f3f2bb0f18b25f278e5bba8bd") << "pieces of " << piece;
  }
}

// A program image as the linker leaves it: a dynamic section, a RELA table and pointer slots,
// all addressed by link-time values, placed at some run-time address.
struct Image {
  // Indexes in 64-bit words. A RELA entry takes three words, so the table from 16 to 40 has room
  // for eight entries, matched by the eight slots from 40 to 48; types must not be longer than
  // that.
  enum { Dynamic = 0, Rela = 16, Slots = 40, Words = 48 };
  uint64_t words[Words] = {};
  uint64_t link;

  explicit Image(uint64_t link_address, std::vector<uint32_t> const& types) : link(link_address) {
    uint64_t* d = words + Dynamic;
    // Addresses inside the image are link-time values in bytes, hence the factor 8 on word
    // indexes.
    d[0] = 7, d[1] = link + Rela * 8;        // DT_RELA
    d[2] = 8, d[3] = 24 * types.size();      // DT_RELASZ
    d[4] = 9, d[5] = 24;                     // DT_RELAENT
    d[6] = 0x6ffffff9, d[7] = types.size();  // DT_RELACOUNT, not needed
    for (size_t i = 0; i < types.size(); ++i) {
      uint64_t* r = words + Rela + 3 * i;
      r[0] = link + (Slots + i) * 8;
      r[1] = types[i];
      // The addend differs per entry, so a slot shows which relocation wrote it: after the move
      // slot i must hold the run-time address plus 0x100 * (i + 1).
      r[2] = link + 0x100 * (i + 1);
    }
  }
  uint64_t run() const { return reinterpret_cast<uint64_t>(words); }
  // If the link address is above the run-time address, the unsigned difference wraps, and adding
  // it wraps back to the right address.
  bool relocate() { return apply_relocations(run() - link, words + Dynamic); }
};

TEST(Relocate, RelativeRelocationsFollowTheMove) {
  // The address of a local variable tells roughly where the images on the stack will be, so adding
  // 0x40000000 gives a link address above them.
  uint64_t probe = reinterpret_cast<uint64_t>(&probe);
  // Moved up from a low link address, and moved down from one above the run-time address.
  for (uint64_t link : {uint64_t{0x600000}, probe + 0x40000000}) {
    Image image(link, {1027, 1027, 1027});
    ASSERT_TRUE(image.relocate());
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_EQ(image.words[Image::Slots + i], image.run() + 0x100 * (i + 1));
    // The slot behind the last relocation stays empty: the walk ended at the table's 72 bytes.
    EXPECT_EQ(image.words[Image::Slots + 3], 0u);
  }
}

TEST(Relocate, StopsAtARelocationOfAnotherType) {
  Image image(0x600000, {1027, 257, 1027});  // 257: R_AARCH64_ABS64
  EXPECT_FALSE(image.relocate());
  // The entry before the foreign type has been applied, the one after it has not.
  EXPECT_EQ(image.words[Image::Slots], image.run() + 0x100);
  EXPECT_EQ(image.words[Image::Slots + 2], 0u);
}

TEST(Relocate, NothingToDoWithoutARelaTable) {
  Image image(0x600000, {1027});
  // The size and entry size tags are still there, so it is the missing table address alone that
  // must prevent the walk.
  image.words[Image::Dynamic] = 0x6ffffffe;  // DT_RELA replaced by an unrelated tag
  EXPECT_TRUE(image.relocate());
  EXPECT_EQ(image.words[Image::Slots], 0u);
}

}  // namespace
