/* The identity mapping the firmware and the loaded image run with: DDR and the runner's
 * mailbox as cacheable normal memory, the peripherals from DEVICE_BASE up as device memory,
 * the reset page unmapped. */
#ifndef MMU_H
#define MMU_H

#include <stdint.h>

/* ram_bytes: a power of two of at least 2 MiB, up to DDR_LOW_END. Below DDR_LOW_END every
 * 2 MiB block from ram_bytes on aliases the block at its address modulo ram_bytes. */
void mmu_enable(uint64_t ram_bytes);

/* Makes freshly written code visible to instruction fetch. */
void sync_icache(uint64_t begin, uint64_t end);

#endif
