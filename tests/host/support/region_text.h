#pragma once

#include <cstdio>
#include <regex>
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
inline std::string gcc_signature(std::string signature)
{
  static const std::pair<std::regex, const char*> rules[] = {
    {std::regex("\\bunsigned long long\\b"), "long long unsigned int"},
    {std::regex("\\bunsigned long\\b"), "long unsigned int"},
    {std::regex("\\bunsigned short\\b"), "short unsigned int"},
    {std::regex("\\bshort\\b(?! (unsigned )?int)"), "short int"},
    {std::regex(" ([*&]+)"), "$1 "},
    {std::regex(" ([,)])"), "$1"},
  };
  for (const auto& [pattern, replacement] : rules)
    signature = std::regex_replace(signature, pattern, replacement);
  return signature;
}

// The first assertion line of a transcript, with its source line number replaced by "N" and
// the function in GCC's spelling, so that a table can name file, function and expression
// without tying itself to line numbers or to the compiler of the host tests.
inline std::string assertion_line(const std::string& transcript)
{
  std::smatch m;
  static const std::regex line("([^\r\n]*):[0-9]+: ([^\r\n]*)(: Assertion `[^\r\n]*' failed\\.)");
  return std::regex_search(transcript, m, line) ? m.str(1) + ":N: " + gcc_signature(m.str(2)) + m.str(3) : "";
}
