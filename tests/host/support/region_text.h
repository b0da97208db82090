#pragma once

#include <cstdio>
#include <string>

#include "memory/region_list.h"

// The loader's printf, as the loader's sources see it in this build.
extern "C" int qm_printf(const char* format, ...);

// A number as the loader prints addresses and sizes: lower-case hexadecimal without a prefix.
inline std::string hex(unsigned long long value)
{
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

// The entries of a list in storage order, as "[begin,end]" in hexadecimal, blank-separated.
inline std::string ranges(const Region_list& list)
{
  std::string text;
  char buf[48];
  for (const Region& r : list)
    {
      snprintf(buf, sizeof buf, "%s[%llx,%llx]", text.empty() ? "" : " ", r.begin(), r.end());
      text += buf;
    }
  return text;
}

// The entries of a list in storage order with their attributes, as
// "[begin,end] type/subtype name", one per line.
inline std::string entries(const Region_list& list)
{
  std::string text;
  char buf[96];
  for (const Region& r : list)
    {
      snprintf(buf, sizeof buf, "[%llx,%llx] %d/%d %s\n", r.begin(), r.end(), r.type(), r.subtype(),
               r.name() ? r.name() : "(null)");
      text += buf;
    }
  return text;
}

// A function's signature as GCC spells it, the loader's compiler ("long unsigned int",
// "char* p"); clang spells it as written ("unsigned long", "char *p"). GCC's spelling stays.
std::string gcc_signature(std::string signature);

// The first assertion line of a transcript, with its source line number replaced by "N" and
// the function in GCC's spelling, so that a table can name file, function and expression
// without tying itself to line numbers or to the compiler of the host tests.
std::string assertion_line(const std::string& transcript);
