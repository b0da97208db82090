/* Follows the stores that hit the unmapped reset page and ends the run once the board's
 * reset request is complete: 0xDF0D to the unlock register, then 1 to the control register,
 * both 32-bit, in that order. Any other access to the page ends the run as a wrong request. */
#ifndef RESET_MONITOR_H
#define RESET_MONITOR_H

#include <stdint.h>

/* Returns if the store was the first step of the sequence; the caller skips the instruction. */
void reset_monitor_store(uint64_t address, unsigned size, uint64_t value);

__attribute__((noreturn)) void reset_monitor_bad_access(uint64_t address, const char *what);

/* A reset requested by other means (the runtime services' ResetSystem). */
__attribute__((noreturn)) void reset_monitor_reset(const char *source);

#endif
