/*
 * Copies upwards in ever smaller steps, each loop handing its pointers and remaining count to the
 * next: 77 bytes go as one 64-byte block, one word and five single bytes.
 */
#include "util/copy_aligned.h"

#include <assert.h>

// Segment contents are plain bytes; the words only carry them.
typedef unsigned long long __attribute__((__may_alias__)) Word;

void copy_aligned(void* dst, const void* src, unsigned long long count)
{
  // Only the addresses must be aligned; `count` may be anything, zero included.
  assert(reinterpret_cast<unsigned long long>(dst) % 8 == 0
         && reinterpret_cast<unsigned long long>(src) % 8 == 0);
  Word* d = static_cast<Word*>(dst);
  const Word* s = static_cast<const Word*>(src);

  for (; count >= 8 * sizeof(Word); count -= 8 * sizeof(Word), d += 8, s += 8)
    {
      Word w0 = s[0], w1 = s[1], w2 = s[2], w3 = s[3], w4 = s[4], w5 = s[5], w6 = s[6], w7 = s[7];
      d[0] = w0, d[1] = w1, d[2] = w2, d[3] = w3, d[4] = w4, d[5] = w5, d[6] = w6, d[7] = w7;
    }
  for (; count >= sizeof(Word); count -= sizeof(Word))
    *d++ = *s++;

  unsigned char* db = reinterpret_cast<unsigned char*>(d);
  const unsigned char* sb = reinterpret_cast<const unsigned char*>(s);
  while (count--)
    *db++ = *sb++;
}
