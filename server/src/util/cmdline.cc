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

// Each text is a dash and what follows it, or a blank, a dash and what follows, so one walk from
// each dash of the line to the next finds every text's first match, in a time linear in the
// line; a search per text would pass over the line once for each (and the address sanitizer's
// strstr measures all of it at every call). At a dash, only the texts with the character behind
// it behind their own dash are tried: `match(dash, text)` is what to keep for a match of the
// text at that dash, null for none.
template <typename Match>
static void first_matches(const char* line, const char* const* texts, unsigned count,
                          const char** found, Match match)
{
  assert(count <= max_occurrence_texts);
  // 1 + the index of the first text with that character behind its dash, 0 for none, and of
  // the next text with the same.
  unsigned char first[256] = {};
  unsigned char next[max_occurrence_texts];
  for (unsigned i = count; i-- > 0;)
    {
      found[i] = nullptr;
      const char* dash = texts[i] + (*texts[i] == ' ');
      assert(*dash == '-');
      unsigned char behind_dash = static_cast<unsigned char>(dash[1]);
      next[i] = first[behind_dash];
      first[behind_dash] = static_cast<unsigned char>(i + 1);
    }
  unsigned missing = count;
  for (const char* dash = line; missing && (dash = strchr(dash, '-')); ++dash)
    for (unsigned i = first[static_cast<unsigned char>(dash[1])]; i; i = next[i - 1])
      if (!found[i - 1] && (found[i - 1] = match(dash, texts[i - 1])))
        --missing;
}

void find_first_occurrences(const char* line, const char* const* texts, unsigned count,
                            const char** ends)
{
  first_matches(line, texts, count, ends, [line](const char* dash, const char* text) {
    return occurrence_end(line, dash, text);
  });
}

void find_options(const char* cmdline, const char* const* options, unsigned count,
                  const char** found)
{
  if (!cmdline)
    {
      for (unsigned i = 0; i < count; ++i)
        found[i] = nullptr;
      return;
    }
  first_matches(cmdline, options, count, found, [cmdline](const char* dash, const char* option) {
    assert(*option == '-');
    bool at_word_start = dash == cmdline || is_space(dash[-1]);
    return at_word_start && behind_prefix(dash + 1, option + 1) ? dash : nullptr;
  });
}
