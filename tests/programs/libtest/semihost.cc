/*
 * Issues the semihosting exit call with the operation in x0 and the address of a reason-and-status
 * block in x1, then waits forever should it return.
 */
#include "semihost.h"

void semihost_exit(uint32_t status) {
  constexpr uint64_t sys_exit_extended = 0x20, application_exit = 0x20026;
  volatile uint64_t block[2] = {application_exit, status};
  register uint64_t op asm("x0") = sys_exit_extended;
  register volatile uint64_t* arg asm("x1") = block;
  asm volatile("hlt #0xf000" : "+r"(op) : "r"(arg) : "memory");
  for (;;) asm volatile("wfi");
}
