#include "util/cmdline.h"

#include <assert.h>
#include <string.h>

bool is_space(char c)
{
  // Tab, line feed, vertical tab, form feed and carriage return are 9 to 13.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* behind_prefix(const char* text, const char* prefix)
{
  while (*prefix && *text == *prefix)
    ++text, ++prefix;
  return *prefix ? nullptr : text;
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
    if ((p == cmdline || is_space(p[-1])) && behind_prefix(p + 1, option + 1))
      return p;
  return nullptr;
}

// Where an occurrence of `text` whose dash is at `dash` ends, or null if there is none.
static const char* occurrence_end(const char* line, const char* dash, const char* text)
{
  if (*text == ' ')
    {
      if (dash == line || dash[-1] != ' ')
        return nullptr;
      ++text;
    }
  return behind_prefix(dash, text);
}

// An occurrence holds its text's dash, so one walk from each dash of the line to the next finds
// every text's first, in a time linear in the line; a search per text would pass over the line
// once for each (and the address sanitizer's strstr measures all of it at every call). At a
// dash, only the texts with the character behind it behind their own dash are compared.
void find_first_occurrences(const char* line, const char* const* texts, unsigned count,
                            const char** ends)
{
  assert(count <= max_occurrence_texts);
  // 1 + the index of the first text with that character behind its dash, 0 for none, and of
  // the next text with the same.
  unsigned char first[256] = {};
  unsigned char next[max_occurrence_texts];
  for (unsigned i = count; i-- > 0;)
    {
      ends[i] = nullptr;
      unsigned char behind_dash = static_cast<unsigned char>(texts[i][*texts[i] == ' ' ? 2 : 1]);
      next[i] = first[behind_dash];
      first[behind_dash] = static_cast<unsigned char>(i + 1);
    }
  unsigned missing = count;
  for (const char* dash = line; missing && (dash = strchr(dash, '-')); ++dash)
    for (unsigned i = first[static_cast<unsigned char>(dash[1])]; i; i = next[i - 1])
      if (!ends[i - 1] && (ends[i - 1] = occurrence_end(line, dash, texts[i - 1])))
        --missing;
}
