#pragma once

// Addresses that only the linker knows. The target reads them from the linker script's symbols,
// the host build from a fake that a test sets.

// Run-time address of the first byte of the loader's image (its headers).
unsigned long long image_base();
// First address behind the loader's zero-initialised data.
unsigned long long loader_bss_end();

class Platform;
Platform* const* platform_list_begin();
Platform* const* platform_list_end();

// The optional CPU start-up area a board may link in; all three read 0 without one.
unsigned long long cpu_boot_area_start();
unsigned long long cpu_boot_area_end();
unsigned long long cpu_boot_area_entry();
