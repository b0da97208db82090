// The loader's memcpy, memmove and memset over every length class (the short, the medium and
// the looping paths and their boundaries), every alignment of source and destination within
// 16 bytes (64 for memset, whose zero fill works in cache-line blocks), and overlaps in both
// directions; and the processor seam's loop that fills and cleans whole 64-byte lines. Each call
// must leave exactly the expected bytes in the destination, leave the guard bytes around it
// alone and return the destination.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ARCH-arm64/cpu/cpu.h"
#include "memory_routines.h"

namespace {

constexpr std::size_t guard = 160;
unsigned failures = 0;

unsigned char pattern(std::size_t i, unsigned seed) { return static_cast<unsigned char>(i * 7 + seed + (i >> 8)); }

void fill(std::vector<unsigned char>& buffer, unsigned seed)
{
  for (std::size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = pattern(i, seed);
}

void check(const char* what, const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
           void* returned, void* dst, std::size_t a, std::size_t b, long long c)
{
  if (returned != dst && ++failures <= 20)
    std::printf("FAIL %s(%zu, %zu, %lld): returned %p, not the destination %p\n", what, a, b, c, returned, dst);
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      {
        if (++failures <= 20)
          std::printf("FAIL %s(%zu, %zu, %lld): buffer byte %zu is %02x, wants %02x\n", what, a, b, c, i,
                      got[i], want[i]);
        return;
      }
}

// Every length up to 300 crosses each size class of the routines and several loop turns;
// the larger ones add whole pages and an odd tail behind a long loop.
std::vector<std::size_t> lengths()
{
  std::vector<std::size_t> all;
  for (std::size_t n = 0; n <= 300; ++n)
    all.push_back(n);
  for (std::size_t n : {511, 512, 513, 4095, 4096, 4097, 65536 + 37})
    all.push_back(n);
  return all;
}

void test_memcpy()
{
  for (std::size_t n : lengths())
    for (std::size_t src_off = 0; src_off < 16; ++src_off)
      for (std::size_t dst_off = 0; dst_off < 16; ++dst_off)
        {
          std::vector<unsigned char> src(n + 32), dst(n + 2 * guard), want(n + 2 * guard);
          fill(src, 1);
          fill(dst, 2);
          want = dst;
          for (std::size_t i = 0; i < n; ++i)
            want[guard + dst_off + i] = src[src_off + i];
          void* d = dst.data() + guard + dst_off;
          check("memcpy", dst, want, loader_memcpy(d, src.data() + src_off, n), d, n, src_off,
                static_cast<long long>(dst_off));
        }
}

void test_memset()
{
  // 0 takes the cache-line zeroing path from 256 bytes on; a value above 255 sets its low byte.
  for (int value : {0, 0xa5, 0x100, 0x1ff})
    for (std::size_t n : lengths())
      for (std::size_t off = 0; off < 64; ++off)
        {
          std::vector<unsigned char> dst(n + 64 + 2 * guard), want;
          fill(dst, 3);
          want = dst;
          for (std::size_t i = 0; i < n; ++i)
            want[guard + off + i] = static_cast<unsigned char>(value);
          void* d = dst.data() + guard + off;
          check("memset", dst, want, loader_memset(d, value, n), d, n, off, value);
        }
}

// Source and destination in one buffer, `shift` bytes apart: negative moves down, positive up.
void test_memmove()
{
  for (std::size_t n : lengths())
    {
      std::vector<long long> shifts;
      for (long long s = -70; s <= 70; ++s)
        shifts.push_back(s);
      long long len = static_cast<long long>(n);
      for (long long s : {96LL, 97LL, 128LL, len - 1, len, len + 1})
        {
          shifts.push_back(s);
          shifts.push_back(-s);
        }
      for (long long shift : shifts)
        for (std::size_t align : {0, 5})
          {
            // Room for the widest shift on either side, and the guard bytes beyond.
            std::size_t pad = guard + n + 130;
            std::vector<unsigned char> buffer(2 * pad + n + 16), want;
            fill(buffer, 4);
            want = buffer;
            std::size_t src = pad + align;
            std::size_t dst = static_cast<std::size_t>(static_cast<long long>(src) + shift);
            std::vector<unsigned char> moved(want.begin() + static_cast<long long>(src),
                                             want.begin() + static_cast<long long>(src + n));
            for (std::size_t i = 0; i < n; ++i)
              want[dst + i] = moved[i];
            void* d = buffer.data() + dst;
            check("memmove", buffer, want, loader_memmove(d, buffer.data() + src, n), d, n, align, shift);
          }
    }
}

// From one line to a page and a line, each run starting on a line and ending with the line at
// `last`; every value, as the loop duplicates its low byte.
void test_fill_and_clean_lines()
{
  for (int value : {0, 0xa5, 0xff})
    for (std::size_t lines : {1, 2, 3, 5, 64, 65})
      {
        std::size_t n = lines * 64;
        std::vector<unsigned char> buffer(n + 64 + 2 * guard), want;
        fill(buffer, 5);
        want = buffer;
        std::size_t at = guard + (-reinterpret_cast<std::uintptr_t>(buffer.data() + guard) & 63);
        for (std::size_t i = 0; i < n; ++i)
          want[at + i] = static_cast<unsigned char>(value);
        unsigned char* d = buffer.data() + at;
        unsigned long long first = reinterpret_cast<std::uintptr_t>(d);
        fill_and_clean_data_lines64(first, first + n - 64, static_cast<unsigned char>(value));
        check("fill_and_clean_data_lines64", buffer, want, d, d, lines, at, value);
      }
}

} // namespace

int main()
{
  test_memcpy();
  test_memset();
  test_memmove();
  test_fill_and_clean_lines();
  if (failures)
    {
      std::printf("%u failures\n", failures);
      return EXIT_FAILURE;
    }
  std::puts("memcpy, memset, memmove and the line fill: all cases hold");
  return EXIT_SUCCESS;
}
