#pragma once
// Force-included into the loader's sources in the host build, before any system header: the
// loader's standard output becomes a stream of its own that ends in console_write, as on the
// target, while the test runner keeps the process's real standard output.
//
// The C library would otherwise inline some of these functions onto the process's streams.
#define __NO_INLINE__ 1
#define printf qm_printf
#define vprintf qm_vprintf
#define puts qm_puts
#define putchar qm_putchar
#define fflush qm_fflush
#define __assert_fail qm_assert_fail

// The C++ library's <cstdlib> takes back a macro named exit; included once here first, it
// stays out of the way.
#include <stdlib.h>
#define exit qm_exit
extern "C" [[noreturn]] void qm_exit(int status);
