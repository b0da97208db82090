// Plain string searches: with std::regex's templates, six replacements and one search would be the
// longest compile of the host tests.
#include "region_text.h"

#include <cctype>
#include <cstring>

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool starts_with(const std::string& text, std::size_t at, const char* prefix)
{
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// `text` with each whole word `word` replaced by `by`, except where `kept` follows it.
std::string replace_word(const std::string& text, const char* word, const char* by,
                         std::initializer_list<const char*> kept = {})
{
  const std::size_t length = std::strlen(word);
  std::string out;
  std::size_t from = 0;
  std::size_t at = text.find(word);
  while (at != std::string::npos)
    {
      const std::size_t end = at + length;
      bool replace = (at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]));
      for (const char* k : kept)
        replace = replace && !starts_with(text, end, k);
      if (!replace)
        {
          at = text.find(word, at + 1);
          continue;
        }
      out.append(text, from, at - from).append(by);
      from = end;
      at = text.find(word, end);
    }
  return out.append(text, from, std::string::npos);
}

// `text` with the blank before each run of '*' and '&' moved behind the run.
std::string blank_behind_pointers(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    {
      std::size_t run = i + 1;
      while (text[i] == ' ' && run < text.size() && (text[run] == '*' || text[run] == '&'))
        ++run;
      if (run == i + 1)
        out += text[i];
      else
        {
          out.append(text, i + 1, run - i - 1) += ' ';
          i = run - 1;
        }
    }
  return out;
}

// `text` without the blanks before ',' and ')'.
std::string no_blank_before_closers(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == ' ' && i + 1 < text.size() && (text[i + 1] == ',' || text[i + 1] == ')')))
      out += text[i];
  return out;
}

} // namespace

std::string gcc_signature(std::string signature)
{
  signature = replace_word(signature, "unsigned long long", "long long unsigned int");
  signature = replace_word(signature, "unsigned long", "long unsigned int");
  signature = replace_word(signature, "unsigned short", "short unsigned int");
  signature = replace_word(signature, "short", "short int", {" int", " unsigned int"});
  return no_blank_before_closers(blank_behind_pointers(signature));
}

// The first line that reads "FILE:LINE: FUNCTION: Assertion `EXPRESSION' failed.", where, as a
// pattern's greedy parts would, FILE ends at the last "LINE: " that leaves a match, FUNCTION at
// the last ": Assertion `" and EXPRESSION at the last "' failed.".
std::string assertion_line(const std::string& transcript)
{
  static const char assertion[] = ": Assertion `";
  static const char failed[] = "' failed.";
  std::size_t start = 0;
  while (start < transcript.size())
    {
      std::size_t stop = transcript.find_first_of("\r\n", start);
      const std::string line = transcript.substr(start, stop == std::string::npos ? stop : stop - start);
      const std::size_t last_failed = line.rfind(failed);
      for (std::size_t colon = line.rfind(':'); last_failed != std::string::npos && colon != std::string::npos;
           colon = colon == 0 ? std::string::npos : line.rfind(':', colon - 1))
        {
          std::size_t digits = colon + 1;
          while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
          if (digits == colon + 1 || !starts_with(line, digits, ": "))
            continue;
          const std::size_t function = digits + 2;
          for (std::size_t at = line.rfind(assertion); at != std::string::npos && at >= function;
               at = at == 0 ? std::string::npos : line.rfind(assertion, at - 1))
            if (last_failed >= at + std::strlen(assertion))
              return line.substr(0, colon) + ":N: " + gcc_signature(line.substr(function, at - function))
                     + line.substr(at, last_failed + std::strlen(failed) - at);
        }
      if (stop == std::string::npos)
        break;
      start = stop + 1;
    }
  return "";
}
