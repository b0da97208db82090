#include "runtime/thread_area.h"

// The AArch64 thread pointer points 16 bytes (the control block) below the thread data; the
// linker script checks that the data fits the rest.
alignas(16) static unsigned char thread_area[256];

void init_thread_area() { asm volatile("msr tpidr_el0, %0" ::"r"(thread_area) : "memory"); }
