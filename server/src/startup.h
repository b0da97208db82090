#pragma once

#include "modules/module_options.h"

// The start-up driver: every step from the loader's command line to the jump into the kernel.
// It does not return.
[[noreturn]] void startup(const char* cmdline);

// The lowest address at which the modules are packed, from "-modaddr", 4 KiB aligned.
extern unsigned long long mod_addr;
// Whether free RAM is preset before the kernel starts, and with which byte ("-presetmem=").
extern Memory_preset memory_preset;
