#include "util/cmdline.h"

#include <string.h>

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* find_option(const char* cmdline, const char* option)
{
  if (!cmdline)
    return nullptr;

  for (const char* p = cmdline; (p = strstr(p, option)); ++p)
    if (p == cmdline || is_space(p[-1]))
      return p;
  return nullptr;
}
