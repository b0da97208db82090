/*
 * Computes an MD5 digest in one call over a buffer that is wholly in memory. The full 64-byte
 * blocks are hashed in place, then a padded copy of the remaining bytes, and both passes update
 * the same four-word state in input order. That state is finally written out as hexadecimal text.
 */
#include "md5.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t sines[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, four per round.
constexpr unsigned shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `n` must stay within 1 to 31, since a shift by 32 is undefined; the table's amounts run from 4
// to 23.
std::uint32_t rotate_left(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void process_block(std::array<std::uint32_t, 4>& state, const unsigned char* block)
{
  std::uint32_t words[16];
  // Assembles little-endian words whatever the host's byte order. The top byte is widened first
  // because, promoted to a signed int, 0x80 or more would not fit after the shift by 24.
  for (unsigned i = 0; i < 16; ++i)
    words[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16
               | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i)
    {
      unsigned round = i / 16;
      std::uint32_t f;
      unsigned word;
      switch (round)
        {
        case 0:
          f = (b & c) | (~b & d);
          word = i;
          break;
        case 1:
          f = (d & b) | (~d & c);
          // Each round reads all 16 words once in its own order; here 1, 6, 11, 0 and so on.
          word = (5 * i + 1) % 16;
          break;
        case 2:
          f = b ^ c ^ d;
          word = (3 * i + 5) % 16;
          break;
        default:
          f = c ^ (b | ~d);
          word = (7 * i) % 16;
          break;
        }
      // Taken before the registers move, as it needs the old `a`; the sums wrap modulo 2^32 by
      // design.
      std::uint32_t rotated = rotate_left(a + f + sines[i] + words[word], shifts[round][i % 4]);
      a = d;
      d = c;
      c = b;
      b += rotated;
    }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

} // namespace

std::string md5_hex(const void* data, std::size_t size)
{
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

  std::size_t whole = size / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64)
    process_block(state, bytes + at);

  // The tail, a one bit, zeros up to 56 bytes modulo 64, and the bit length.
  std::vector<unsigned char> tail(bytes + whole, bytes + size);
  // Added even when no bytes remain. 55 left over bytes fill one block; 56 become 57, pad to 120
  // and take two.
  tail.push_back(0x80);
  while (tail.size() % 64 != 56)
    tail.push_back(0);
  std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (unsigned i = 0; i < 8; ++i)
    tail.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  for (std::size_t at = 0; at < tail.size(); at += 64)
    process_block(state, tail.data() + at);

  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Low byte first, so a word 0x67452301 prints as 01234567.
  for (std::uint32_t word : state)
    for (unsigned i = 0; i < 4; ++i)
      {
        unsigned byte = (word >> (8 * i)) & 0xff;
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
      }
  return hex;
}
