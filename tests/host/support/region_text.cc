// The regular expressions stay in this one file: std::regex costs seconds of compile time in
// every test file that would see them.
#include "region_text.h"

#include <regex>

std::string gcc_signature(std::string signature)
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

std::string assertion_line(const std::string& transcript)
{
  std::smatch m;
  static const std::regex line("([^\r\n]*):[0-9]+: ([^\r\n]*)(: Assertion `[^\r\n]*' failed\\.)");
  return std::regex_search(transcript, m, line) ? m.str(1) + ":N: " + gcc_signature(m.str(2)) + m.str(3) : "";
}
