#include "runtime/link_symbols.h"

// Defined by the start-up stub (ImageBase, the image's first byte) and the linker script.
extern "C" char ImageBase[], ld_loader_bss_end[];
extern "C" Platform* const ld_platform_list_start[];
extern "C" Platform* const ld_platform_list_end[];
// Weak: a board without a CPU start-up area leaves them undefined, and they read 0.
extern "C" __attribute__((weak)) char cpu_boot_start[], cpu_boot_end[], cpu_boot_entry[];

static unsigned long long address(const void* p) { return reinterpret_cast<unsigned long long>(p); }

unsigned long long image_base() { return address(ImageBase); }
unsigned long long loader_bss_end() { return address(ld_loader_bss_end); }
Platform* const* platform_list_begin() { return ld_platform_list_start; }
Platform* const* platform_list_end() { return ld_platform_list_end; }
unsigned long long cpu_boot_area_start() { return address(cpu_boot_start); }
unsigned long long cpu_boot_area_end() { return address(cpu_boot_end); }
unsigned long long cpu_boot_area_entry() { return address(cpu_boot_entry); }
