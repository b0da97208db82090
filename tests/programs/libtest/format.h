#pragma once

#include <stdarg.h>

// Where formatted text goes: a character at a time, to a UART or, in host tests, to a string.
struct Sink {
  void (*put)(void* context, char c);
  void* context;
};

// A printf subset: flags "0", a field width, a precision (".N" or ".*", for %s only), the length
// modifiers "l" and "ll", and the conversions d i u x c s %.
void vformat(Sink const& out, const char* format, va_list args);
void format(Sink const& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
