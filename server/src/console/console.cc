/*
 * Sends output byte by byte to one registered device and polls it, or a separate key source, for
 * input.
 */
#include "console/console.h"

#include <errno.h>

#include "drivers/uart.h"

static Uart* console_uart;
static Uart* key_source;

void set_console(Uart* uart) { console_uart = uart; }

void set_key_source(Uart* uart) { key_source = uart; }

Uart* get_console() { return console_uart; }

long console_write(int fd, const char* buf, unsigned long count)
{
  // Tested before fd: without a console even a bad descriptor counts as written.
  if (!console_uart)
    return static_cast<long>(count);

  if (fd != 1 && fd != 2)
    {
      errno = EBADF;
      return -1;
    }

  for (unsigned long i = 0; i < count; ++i)
    {
      if (buf[i] == '\n')
        console_uart->write("\r", 1, true);
      console_uart->write(buf + i, 1, true);
    }
  // Added carriage returns are not counted: "a\n" sends three bytes and returns 2.
  return static_cast<long>(count);
}

int console_getchar()
{
  if (!console_uart)
    return -1;

  Uart* keys = key_source ? key_source : console_uart;
  int c;
  while ((c = keys->get_char(false)) == -1)
    ;
  return c;
}
