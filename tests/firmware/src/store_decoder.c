#include "store_decoder.h"

enum {
    /* size:2 111 V=0 01 opc=00 imm12 Rn Rt */
    Unsigned_offset_mask = 0x3FC00000,
    Unsigned_offset_bits = 0x39000000,
    /* size:2 111 V=0 00 opc=00 0 imm9 op:2 Rn Rt; op 00 unscaled, 01 post, 10 unprivileged,
     * 11 pre-indexed */
    Imm9_mask = 0x3FE00000,
    Imm9_bits = 0x38000000,
    /* size:2 111 V=0 00 opc=00 1 Rm option S 10 Rn Rt */
    Register_offset_mask = 0x3FE00C00,
    Register_offset_bits = 0x38200800,
};

int decode_store(uint32_t insn, Decoded_store *store)
{
    const int unsigned_offset = (insn & Unsigned_offset_mask) == Unsigned_offset_bits;
    const int imm9 = (insn & Imm9_mask) == Imm9_bits;
    const int register_offset = (insn & Register_offset_mask) == Register_offset_bits;
    if (!unsigned_offset && !imm9 && !register_offset)
        return 0;
    const unsigned op = (insn >> 10) & 3;
    store->size = 1u << (insn >> 30);
    store->rt = insn & 31;
    store->rn = (insn >> 5) & 31;
    store->writeback = imm9 && (op == 1 || op == 3);
    /* imm9 sits in bits 20:12; shift it to the top and back to sign-extend. */
    store->writeback_offset = (int64_t)((uint64_t)insn << 43) >> 55;
    return 1;
}
