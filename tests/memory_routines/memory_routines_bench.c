/* The loader's memmove and memset against a plain reference loop that moves 64 bytes a turn with
 * ldp/stp, over the same bytes in the same emulated machine: an EFI application that the test
 * firmware runs on the emulated ZynqMP with the MMU and caches on, as the loader runs. Time
 * comes from the generic timer. Prints each figure's minimum and median over the repetitions
 * and the ratios, then returns. */
#include <efi.h>
#include <efilib.h>

#include <stdint.h>

#include "cpu.h"
#include "memory_routines.h"
#include "reference_loops.h"

#define SIZE (16UL << 20)
#define REPETITIONS 15
#define GAP (7 * EFI_PAGE_SIZE)

/* The cache-line zeroing that memset's zero fill is built on, alone: one DC ZVA a block of
 * BLOCK bytes. DST is aligned to the block, count a multiple of it. */
static void reference_zero(void *dst, UINTN count, UINTN block)
{
    __asm__ volatile("1: dc zva, %0\n"
                     "   add %0, %0, %2\n"
                     "   subs %1, %1, %2\n"
                     "   b.hi 1b\n"
                     : "+r"(dst), "+r"(count)
                     : "r"(block)
                     : "memory", "cc");
}

static uint64_t ticks(void)
{
    isb();
    return read_sysreg(cntvct_el0);
}

/* What one timed call does: one of the loader's routines or one of the reference loops. */
enum Operation { Loader_move, Loader_fill, Reference_copy, Reference_fill, Reference_zero };

struct Run
{
    enum Operation operation;
    unsigned char *dst;
    const unsigned char *src;
    unsigned char value;
};

static uint64_t timed(const struct Run *run)
{
    const uint64_t start = ticks();
    switch (run->operation) {
    case Loader_move:
        loader_memmove(run->dst, run->src, SIZE);
        break;
    case Loader_fill:
        loader_memset(run->dst, run->value, SIZE);
        break;
    case Reference_copy:
        reference_copy(run->dst, run->src, SIZE);
        break;
    case Reference_fill:
        reference_fill(run->dst, run->value, SIZE);
        break;
    case Reference_zero:
        reference_zero(run->dst, SIZE, 4UL << (read_sysreg(dczid_el0) & 15));
        break;
    }
    return ticks() - start;
}

static void sort(uint64_t *t)
{
    for (unsigned i = 1; i < REPETITIONS; i++)
        for (unsigned j = i; j > 0 && t[j - 1] > t[j]; j--) {
            const uint64_t x = t[j];
            t[j] = t[j - 1];
            t[j - 1] = x;
        }
}

/* Microseconds of TICKS, as "12.3 ms". */
static void print_ms(uint64_t ticks_, uint64_t frequency)
{
    const uint64_t tenths = ticks_ * 10000 / frequency;
    Print(L"%6ld.%ld ms", tenths / 10, tenths % 10);
}

static void print_ratio(uint64_t a, uint64_t b)
{
    const uint64_t hundredths = (a * 100 + b / 2) / b;
    Print(L"%ld.%02ld", hundredths / 100, hundredths % 100);
}

/* Blanks that pad WHAT to 34 columns. */
static const CHAR16 *padding(const CHAR16 *what)
{
    static const CHAR16 blanks[] = L"                                  ";
    const UINTN n = StrLen(what);
    return n < 34 ? blanks + n : blanks + 34;
}

/* WHAT: the loader's RUN against the REFERENCE loop. */
static void compare(const CHAR16 *what, const struct Run *run, const struct Run *reference, uint64_t frequency)
{
    uint64_t r[REPETITIONS], q[REPETITIONS];
    /* The two alternate, so that a change in the host's load hits both alike. */
    for (unsigned i = 0; i < REPETITIONS; i++) {
        r[i] = timed(run);
        q[i] = timed(reference);
    }
    sort(r);
    sort(q);
    const unsigned m = REPETITIONS / 2;
    Print(L"  %s%s loader min ", what, padding(what));
    print_ms(r[0], frequency);
    Print(L" median ");
    print_ms(r[m], frequency);
    Print(L" (%5ld MiB/s) | reference min ", (SIZE >> 20) * frequency / r[0]);
    print_ms(q[0], frequency);
    Print(L" median ");
    print_ms(q[m], frequency);
    Print(L" | ratio min ");
    print_ratio(r[0], q[0]);
    Print(L" median ");
    print_ratio(r[m], q[m]);
    Print(L"\n");
}

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table)
{
    InitializeLib(image, system_table);
    EFI_PHYSICAL_ADDRESS base;
    const UINTN pages = (3 * SIZE + GAP) / EFI_PAGE_SIZE;
    EFI_STATUS s = uefi_call_wrapper(BS->AllocatePages, 4, AllocateAnyPages, EfiLoaderData, pages, &base);
    if (EFI_ERROR(s)) {
        Print(L"memory-routines-bench: no %ld MiB of memory: %r\n", 3 * (SIZE >> 20), s);
        return s;
    }
    unsigned char *src = (unsigned char *)base;
    /* An odd number of pages between the two: QEMU finds a page's translation in a table indexed
     * by page number, so buffers a power of two apart take each other's entry on every access,
     * which costs a loop that alternates loads and stores far more than one that does not. */
    unsigned char *dst = src + SIZE + GAP;
    /* Every page touched once before the first figure. */
    loader_memset(src, 1, pages * EFI_PAGE_SIZE);

    const uint64_t frequency = read_sysreg(cntfrq_el0);
    Print(L"Target memory routines on the emulated ZynqMP (test firmware, MMU and caches on),"
          L" %ld MiB each, %d repetitions\n", SIZE >> 20, REPETITIONS);
    const struct Run copy = {Reference_copy, dst, src, 0};
    const struct Run apart = {Loader_move, dst, src, 0};
    compare(L"memmove, apart", &apart, &copy, frequency);
    /* Overlapping upwards: the routine copies from the end down; the reference loop only counts. */
    const struct Run overlapping = {Loader_move, src + SIZE / 2 + GAP, src, 0};
    compare(L"memmove, overlapping, upwards", &overlapping, &copy, frequency);
    const struct Run unaligned = {Loader_move, dst, src + 3, 0};
    compare(L"memmove, source 3 bytes off", &unaligned, &copy, frequency);
    const struct Run pattern = {Loader_fill, dst, 0, 0xa5};
    const struct Run pattern_stores = {Reference_fill, dst, 0, 0xa5};
    compare(L"memset 0xa5", &pattern, &pattern_stores, frequency);
    const struct Run zero = {Loader_fill, dst, 0, 0};
    const struct Run zero_stores = {Reference_fill, dst, 0, 0};
    compare(L"memset 0 (cache-line zeroing)", &zero, &zero_stores, frequency);
    /* The same fill against the instruction it is built on: what the routine adds to it. */
    const struct Run zero_blocks = {Reference_zero, dst, 0, 0};
    if (read_sysreg(dczid_el0) & 16)
        Print(L"  cache-line zeroing is prohibited on this core\n");
    else
        compare(L"memset 0, against DC ZVA alone", &zero, &zero_blocks, frequency);
    return EFI_SUCCESS;
}
