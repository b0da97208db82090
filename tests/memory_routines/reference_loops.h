/* The plain loops the loader's routines are measured against: 64 bytes a turn with ldp/stp. */
#pragma once

#include <efi.h>
#include <stdint.h>

/* Both pointers 16-byte aligned, count a multiple of 64 and not 0. */
static inline void reference_copy(void *dst, const void *src, UINTN count)
{
    __asm__ volatile("1: ldp x4, x5, [%1]\n"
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

/* DST 16-byte aligned, count a multiple of 64 and not 0. */
static inline void reference_fill(void *dst, unsigned char value, UINTN count)
{
    const uint64_t v = 0x0101010101010101ULL * value;
    __asm__ volatile("1: stp %2, %2, [%0]\n"
                     "   stp %2, %2, [%0, #16]\n"
                     "   stp %2, %2, [%0, #32]\n"
                     "   stp %2, %2, [%0, #48]\n"
                     "   add %0, %0, #64\n"
                     "   subs %1, %1, #64\n"
                     "   b.hi 1b\n"
                     : "+r"(dst), "+r"(count)
                     : "r"(v)
                     : "memory", "cc");
}
