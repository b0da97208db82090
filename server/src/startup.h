#pragma once

// The start-up driver: every step from the loader's command line to the jump into the kernel.
// It does not return.
[[noreturn]] void startup(const char* cmdline);

// Flags that start-up and the board decide, OR-ed into every node's kernel options record.
extern unsigned kernel_options_flags;
