/*
 * Computes an MD5 digest piece by piece. Input of any size is cut into 64-byte blocks, and each
 * complete block is mixed into four state words by 64 steps in four rounds. The total byte count
 * doubles as the buffer's fill level: its remainder modulo 64 says how many bytes wait for the
 * rest of their block. Finishing sends the padding and the message length through the same update
 * path, so the state then covers them too and the object cannot go on with the message.
 */
#include "md5.h"

namespace {

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr uint8_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must stay within 1 to 31, since a shift by 32 is undefined; the table holds 4 to 23.
uint32_t rotate_left(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// One round: 16 steps from step `first`, message word (g0 + g_step * j) mod 16 at step j. Fully
// unrolled, every index is a constant and the four words rotate through registers.
template <typename F>
inline void round16(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t m[16], unsigned first,
                    unsigned g0, unsigned g_step, F f) {
#pragma GCC unroll 16
  for (unsigned j = 0; j < 16; ++j) {
    // In the second round (g0 1, g_step 5) steps 0 to 3 take words 1, 6, 11 and 0, the last from
    // 16 mod 16.
    uint32_t rotated = rotate_left(a + f(b, c, d) + sines[first + j] + m[(g0 + g_step * j) % 16], shifts[first + j]);
    // The order matters: c must take the old b before b grows by the rotated sum.
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, length_(0), buffer_{} {}

void Md5::transform(const uint8_t block[64]) {
  uint32_t m[16];
  // Words are little-endian whatever the host: bytes 01 02 03 04 give 0x04030201. The cast keeps a
  // top byte of 0x80 or more from shifting into an int's sign bit.
  for (unsigned i = 0; i < 16; ++i)
    m[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  round16(a, b, c, d, m, 0, 0, 1, [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); });
  round16(a, b, c, d, m, 16, 1, 5, [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); });
  round16(a, b, c, d, m, 32, 5, 3, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
  round16(a, b, c, d, m, 48, 0, 7, [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); });
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// Whole blocks straight from the input; only a partial block goes through the buffer.
void Md5::update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Read before length_ grows, as it describes the bytes already buffered.
  size_t used = length_ % 64;
  length_ += size;
  if (used > 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 end up at the buffer's
    // start.
    size_t n = size < 64 - used ? size : 64 - used;
    for (size_t i = 0; i < n; ++i) buffer_[used + i] = p[i];
    p += n;
    size -= n;
    if (used + n < 64) return;
    transform(buffer_);
  }
  for (; size >= 64; p += 64, size -= 64) transform(p);
  for (size_t i = 0; i < size; ++i) buffer_[i] = p[i];
}

void Md5::hex_digest(char out[33]) {
  // Taken before the padding, which update() also adds to length_.
  uint64_t bits = length_ * 8;
  // 0x80, then zeros up to 56 bytes into a block, in one piece.
  static constexpr uint8_t padding[64] = {0x80};
  size_t used = static_cast<size_t>(length_ % 64);
  // The padding ends 8 bytes short of a block: 3 bytes used need 53 more, while 60 used need 60
  // and spill into a second block. The longest case, 56 used, takes all 64 bytes.
  update(padding, used < 56 ? 56 - used : 120 - used);
  uint8_t length_bytes[8];
  // Low byte first. These 8 bytes complete the last block, so state_ is final after the update.
  for (unsigned i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  update(length_bytes, 8);
  for (unsigned i = 0; i < 16; ++i) {
    uint8_t byte = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    out[2 * i] = "0123456789abcdef"[byte >> 4];
    out[2 * i + 1] = "0123456789abcdef"[byte & 15];
  }
  out[32] = '\0';
}
