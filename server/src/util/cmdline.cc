#include "util/cmdline.h"

#include <string.h>

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether `text` begins with `prefix`.
static bool starts_with(const char* text, const char* prefix)
{
  while (*prefix && *text == *prefix)
    ++text, ++prefix;
  return !*prefix;
}

// From one occurrence of the option's first character to the next: each search reads only up
// to what it finds, so the lookup is linear in the line's length. (strstr is not: a sanitizer's
// strstr measures the rest of the line at every call, which made many occurrences quadratic.)
const char* find_option(const char* cmdline, const char* option)
{
  if (!cmdline)
    return nullptr;
  if (!*option)
    return cmdline;

  for (const char* p = cmdline; (p = strchr(p, *option)); ++p)
    if ((p == cmdline || is_space(p[-1])) && starts_with(p + 1, option + 1))
      return p;
  return nullptr;
}
