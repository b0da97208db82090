/*
 * Prints the reason for a fatal stop, then funnels panic, failed assertions and exit into
 * key_press_reboot, which waits for a key and resets the platform.
 */
#include "console/fatal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "console/console.h"
#include "platform/platform.h"

void panic(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  puts("");
  key_press_reboot();
}

void assert_fail(const char* expression, const char* file, unsigned line, const char* function)
{
  printf("%s:%d: %s: Assertion `%s' failed.\n", file, static_cast<int>(line),
         function ? function : "?function?", expression);
  panic("Assertion");
}

void key_press_reboot()
{
  puts("\n\e[1mKey press reboots...\e[m");
  // Without a console this returns at once, so the reboot follows without a key.
  console_getchar();
  puts("Rebooting.\n");
  platform_reboot();
}

// The loader's own exit: there is nothing to return to, only the reboot prompt.
void exit(int) { key_press_reboot(); }
