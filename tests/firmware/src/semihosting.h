#ifndef SEMIHOSTING_H
#define SEMIHOSTING_H

#include <stdint.h>

/* Ends QEMU with the given exit status (-semihosting-config enable=on). */
__attribute__((noreturn)) void semihosting_exit(uint32_t status);

#endif
