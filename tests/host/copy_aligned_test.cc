/*
 * Checks that copy_aligned copies exactly `count` bytes, for counts around its 8-byte and 64-byte
 * steps, and leaves what lies behind the destination range alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "util/copy_aligned.h"

TEST(Copy_aligned, copies_blocks_words_and_tail_bytes_and_nothing_more)
{
  for (unsigned long long count : {0ull, 1ull, 7ull, 8ull, 9ull, 63ull, 64ull, 65ull, 72ull,
                                    127ull, 0x1803ull})
    {
      // Vectors of 8-byte words give both buffers their alignment. The extra words leave at least
      // 9 guard bytes: a count of 7 gets 16.
      std::vector<unsigned long long> src_words(count / 8 + 2), dst_words(count / 8 + 2, ~0ull);
      unsigned char* src = reinterpret_cast<unsigned char*>(src_words.data());
      unsigned char* dst = reinterpret_cast<unsigned char*>(dst_words.data());
      for (unsigned long long i = 0; i < src_words.size() * 8; ++i)
        src[i] = static_cast<unsigned char>(i * 13 + 1);

      copy_aligned(dst, src, count);
      for (unsigned long long i = 0; i < count; ++i)
        ASSERT_EQ(dst[i], src[i]) << count << " at " << i;
      for (unsigned long long i = count; i < dst_words.size() * 8; ++i)
        ASSERT_EQ(dst[i], 0xff) << count << " behind at " << i;
    }
}
