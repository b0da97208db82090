// The host side of the loader's standard output: a line-buffered stream with a 256-byte buffer
// whose writes go to console_write, as the target's C library does it.
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>

#include "console/console.h"
#include "console/fatal.h"
#include "host_libc_streams.h"

static ssize_t write_console(void*, const char* buf, size_t count)
{
  long written = console_write(1, buf, count);
  return written < 0 ? 0 : written;
}

static char stdout_buffer[256];

FILE* loader_stdout()
{
  static FILE* stream = [] {
    FILE* f = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_console, nullptr, nullptr});
    setvbuf(f, stdout_buffer, _IOLBF, sizeof(stdout_buffer));
    return f;
  }();
  return stream;
}

void discard_loader_stdout()
{
  // Whatever a test left unflushed must not reach the next test's console.
  FILE* f = loader_stdout();
  __fpurge(f);
}

extern "C" {
int qm_vprintf(const char* format, va_list args) { return vfprintf(loader_stdout(), format, args); }

int qm_printf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = qm_vprintf(format, args);
  va_end(args);
  return n;
}

int qm_puts(const char* s)
{
  FILE* f = loader_stdout();
  return fputs(s, f) < 0 || fputc('\n', f) < 0 ? EOF : 1;
}

int qm_putchar(int c) { return fputc(c, loader_stdout()); }

int qm_fflush(FILE* f) { return fflush(f == stdout ? loader_stdout() : f); }

void qm_assert_fail(const char* expression, const char* file, unsigned line, const char* function)
{
  assert_fail(expression, file, line, function);
}
}
