/* Decodes the A64 single-register integer stores (STR, STRB, STRH, STUR and their pre- and
 * post-indexed forms), so that a store the MMU stopped can be examined and skipped. QEMU
 * gives no instruction syndrome for data aborts taken to EL1, so the instruction is read. */
#ifndef STORE_DECODER_H
#define STORE_DECODER_H

#include <stdint.h>

typedef struct {
    unsigned size;        /* bytes: 1, 2, 4 or 8 */
    unsigned rt;          /* source register; 31 is the zero register */
    unsigned rn;          /* base register, updated by writeback forms; 31 is SP */
    int writeback;
    int64_t writeback_offset;
} Decoded_store;

/* Returns 1 and fills store if insn is one of the stores above, else 0. */
int decode_store(uint32_t insn, Decoded_store *store);

#endif
