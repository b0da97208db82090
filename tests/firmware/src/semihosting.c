#include "semihosting.h"

enum {
    Sys_exit_extended = 0x20,
    Adp_stopped_application_exit = 0x20026,
};

void semihosting_exit(uint32_t status)
{
    const uint64_t block[2] = { Adp_stopped_application_exit, status };
    register uint64_t op __asm__("x0") = Sys_exit_extended;
    register const uint64_t *arg __asm__("x1") = block;
    __asm__ volatile("hlt #0xf000" : "+r"(op) : "r"(arg) : "memory");
    /* Without semihosting the call is a no-op: stay put rather than run on. */
    for (;;)
        __asm__ volatile("wfe");
}
