#pragma once

#include <stdint.h>

// Ends the emulation with `status` through semihosting (SYS_EXIT_EXTENDED). Without
// semihosting the call traps; the caller's exception handling then halts.
extern "C" [[noreturn]] void semihost_exit(uint32_t status);
