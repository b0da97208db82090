/*
 * Builds the translation tables in static memory and turns on the MMU and caches at EL1 or EL2.
 * mmu_enable() fills the tables first, then sets the registers that describe them, drops old
 * translations and only then sets the enable bits. sync_icache() is separate and serves code
 * written to memory later.
 */
#include "mmu.h"

#include "cpu.h"
#include "layout.h"

enum {
    Entries = 512,
    Block_shift = 21,
    Gib_shift = 30,
};

/* Descriptor bits (VMSAv8-64, 4 KiB granule). */
#define DESC_BLOCK   0x1UL
#define DESC_TABLE   0x3UL
/* Same bits as DESC_TABLE: at level 3 they mean a page, at the levels above a table. */
#define DESC_PAGE    0x3UL
#define ATTR_IDX(n)  ((uint64_t)(n) << 2)
#define SH_INNER     (3UL << 8)
#define AF           (1UL << 10)
#define PXN          (1UL << 53)
#define XN           (1UL << 54)

/* MAIR slots: 0 device nGnRE, 1 normal write-back read/write-allocate. */
#define MAIR_VALUE   ((0x04UL << 0) | (0xFFUL << 8))
/* Without AF the first access to a block would raise an access flag fault. */
#define NORMAL       (ATTR_IDX(1) | SH_INNER | AF)

/* 64 GiB of input addresses, for the mailbox at 32 GiB; walks start at level 1; inner
 * shareable, write-back walks; 40-bit physical addresses. TTBR1 walks are disabled at EL1. */
#define TCR_COMMON   (28UL | (1UL << 8) | (1UL << 10) | (3UL << 12))
#define TCR_EL1_VAL  (TCR_COMMON | (1UL << 23) | (2UL << 32))
/* EL2 has its own layout: the physical size sits at bit 16 instead of 32, and bits 31 and 23 are
   reserved as one. */
#define TCR_EL2_VAL  (TCR_COMMON | (1UL << 31) | (1UL << 23) | (2UL << 16))

#define SCTLR_M      (1UL << 0)
#define SCTLR_A      (1UL << 1)
#define SCTLR_C      (1UL << 2)
#define SCTLR_I      (1UL << 12)
#define SCTLR_WXN    (1UL << 19)

/* In their own pages of the firmware's memory, which the memory map and the snapshot name. */
#define TABLE __attribute__((aligned(PAGE_SIZE), section(".tables")))
/* With 36 input address bits only the first 64 entries, of 1 GiB each, are used. */
static uint64_t level1[Entries] TABLE;
static uint64_t level2_ddr[2][Entries] TABLE;
static uint64_t level2_high[Entries] TABLE;
static uint64_t level3_reset[Entries] TABLE;

static uint64_t device_attrs(void)
{
    /* At EL2 bit 53 is reserved; there XN alone forbids execution. */
    return ATTR_IDX(0) | AF | XN | (current_el() == 2 ? 0 : PXN);
}

static uint64_t ddr_target(uint64_t va, uint64_t ram_bytes)
{
    /* The mask works because ram_bytes is a power of two: with 0x20000000 bytes, 0x30000000 maps
       to 0x10000000. */
    return va < ram_bytes ? va : va & (ram_bytes - 1);
}

static void build_tables(uint64_t ram_bytes)
{
    const uint64_t device = device_attrs();
    for (unsigned i = 0; i < 2 * Entries; i++) {
        const uint64_t va = (uint64_t)i << Block_shift;
        level2_ddr[i / Entries][i % Entries] = ddr_target(va, ram_bytes) | NORMAL | DESC_BLOCK;
    }
    for (unsigned i = 0; i < Entries; i++) {
        const uint64_t va = 0xC0000000UL + ((uint64_t)i << Block_shift);
        /* This 2 MiB block is split into pages so that one page can be left out. RESET_PAGE must
           be aligned to 2 MiB for the comparison to match. */
        if (va == RESET_PAGE)
            level2_high[i] = (uint64_t)level3_reset | DESC_TABLE;
        else
            level2_high[i] = va >= DEVICE_BASE ? (va | device | DESC_BLOCK) : 0;
    }
    for (unsigned i = 0; i < Entries; i++) {
        const uint64_t va = RESET_PAGE + i * PAGE_SIZE;
        /* The invalid entry makes accesses to the reset page abort, while its neighbours stay
           reachable. */
        level3_reset[i] = va == RESET_PAGE ? 0 : (va | device | DESC_PAGE);
    }
    level1[0] = (uint64_t)level2_ddr[0] | DESC_TABLE;
    level1[1] = (uint64_t)level2_ddr[1] | DESC_TABLE;
    /* Entry 2 stays zero, so addresses from 0x80000000 to 0xBFFFFFFF fault. */
    level1[3] = (uint64_t)level2_high | DESC_TABLE;
    for (uint64_t a = MAILBOX_BASE; a < MAILBOX_BASE + MAILBOX_SIZE; a += 1UL << Gib_shift)
        level1[a >> Gib_shift] = a | NORMAL | DESC_BLOCK;
}

void mmu_enable(uint64_t ram_bytes)
{
    build_tables(ram_bytes);
    /* The table writes must be complete before the walker can read them. */
    dsb_sy();
    const int el2 = current_el() == 2;
    write_el_reg(mair, MAIR_VALUE);
    write_el_reg(tcr, el2 ? TCR_EL2_VAL : TCR_EL1_VAL);
    write_el_reg(ttbr0, (uint64_t)level1);
    isb();
    if (el2)
        __asm__ volatile("tlbi alle2" ::: "memory");
    else
        __asm__ volatile("tlbi vmalle1" ::: "memory");
    dsb_sy();
    isb();
    uint64_t sctlr = read_el_reg(sctlr);
    sctlr |= SCTLR_M | SCTLR_C | SCTLR_I;
    /* DDR is mapped both writable and executable, which WXN would forbid; clearing A permits
       unaligned accesses to normal memory. */
    sctlr &= ~(SCTLR_A | SCTLR_WXN);
    write_el_reg(sctlr, sctlr);
    isb();
}

void sync_icache(uint64_t begin, uint64_t end)
{
    const uint64_t ctr = read_sysreg(ctr_el0);
    /* The field holds the base-2 logarithm of the line size in 4-byte words: 4 gives 64 bytes. */
    const uint64_t dline = 4UL << ((ctr >> 16) & 0xF);
    for (uint64_t a = begin & ~(dline - 1); a < end; a += dline)
        __asm__ volatile("dc cvau, %0" :: "r"(a) : "memory");
    /* The cleaning must finish before the instruction cache is invalidated, and that before the
       isb discards instructions already fetched. */
    __asm__ volatile("dsb ish\n\tic iallu\n\tdsb ish\n\tisb" ::: "memory");
}
