// The loader's memmove and memset against a plain reference loop that moves 64 bytes a turn
// with ldp/stp, over the same bytes in the same emulated machine: the emulator's cost per
// access dominates both, so the ratio says how far the routines are from the plain loop.
// Prints each figure's minimum and median over the repetitions and the ratios.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "memory_routines.h"

namespace {

constexpr std::size_t size = 64ull << 20;
constexpr unsigned repetitions = 7;

// Both pointers 16-byte aligned, count a multiple of 64.
void reference_copy(void* dst, const void* src, std::size_t count)
{
  asm volatile("1: ldp x4, x5, [%1]\n"
               "   ldp x6, x7, [%1, #16]\n"
               "   ldp x8, x9, [%1, #32]\n"
               "   ldp x10, x11, [%1, #48]\n"
               "   add %1, %1, #64\n"
               "   stp x4, x5, [%0]\n"
               "   stp x6, x7, [%0, #16]\n"
               "   stp x8, x9, [%0, #32]\n"
               "   stp x10, x11, [%0, #48]\n"
               "   add %0, %0, #64\n"
               "   subs %2, %2, #64\n"
               "   b.hi 1b\n"
               : "+r"(dst), "+r"(src), "+r"(count)
               :
               : "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "memory", "cc");
}

void reference_fill(void* dst, unsigned char value, std::size_t count)
{
  unsigned long long v = 0x0101010101010101ull * value;
  asm volatile("1: stp %3, %3, [%0]\n"
               "   stp %3, %3, [%0, #16]\n"
               "   stp %3, %3, [%0, #32]\n"
               "   stp %3, %3, [%0, #48]\n"
               "   add %0, %0, #64\n"
               "   subs %1, %1, #64\n"
               "   b.hi 1b\n"
               : "+r"(dst), "+r"(count)
               : "0"(dst), "r"(v)
               : "memory", "cc");
}

double seconds(const std::function<void()>& f)
{
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  f();
  clock_gettime(CLOCK_MONOTONIC, &b);
  return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

struct Figure
{
  double min, median;
};

Figure summary(std::vector<double> t)
{
  std::sort(t.begin(), t.end());
  return Figure{t.front(), t[t.size() / 2]};
}

void compare(const char* what, const std::function<void()>& routine, const std::function<void()>& reference)
{
  // The two alternate, so that a change in the machine's load hits both alike.
  std::vector<double> r, q;
  for (unsigned i = 0; i < repetitions; ++i)
    {
      r.push_back(seconds(routine));
      q.push_back(seconds(reference));
    }
  Figure a = summary(r), b = summary(q);
  double mib = static_cast<double>(size) / (1 << 20);
  std::printf("  %-34s loader min %7.1f ms median %7.1f ms (%6.0f MiB/s) | reference min %7.1f ms median %7.1f ms"
              " | ratio min %.2f median %.2f\n",
              what, a.min * 1e3, a.median * 1e3, mib / a.min, b.min * 1e3, b.median * 1e3, a.min / b.min,
              a.median / b.median);
}

} // namespace

int main()
{
  std::vector<unsigned char> buffer(3 * size + 64, 1);
  unsigned char* base = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64;
  unsigned char* src = base;
  unsigned char* dst = base + size;
  unsigned char* overlap = base + size / 2;

  std::printf("Target memory routines under qemu-aarch64, %zu MiB each, %u repetitions\n", size >> 20, repetitions);
  compare("memmove, apart", [&] { loader_memmove(dst, src, size); }, [&] { reference_copy(dst, src, size); });
  // Overlapping upwards: the routine copies from the end down; the reference loop only counts.
  compare("memmove, overlapping, upwards", [&] { loader_memmove(overlap, src, size); },
          [&] { reference_copy(dst, src, size); });
  compare("memmove, source 3 bytes off", [&] { loader_memmove(dst, src + 3, size); },
          [&] { reference_copy(dst, src, size); });
  compare("memset 0xa5", [&] { loader_memset(dst, 0xa5, size); }, [&] { reference_fill(dst, 0xa5, size); });
  compare("memset 0 (cache-line zeroing)", [&] { loader_memset(dst, 0, size); },
          [&] { reference_fill(dst, 0, size); });
  return EXIT_SUCCESS;
}
