/*
 * Searches the line once, at construction; later lookups return stored pointers into that line,
 * which must therefore outlive their use.
 */
#include "util/loader_cmdline.h"

#include <assert.h>

#include "util/cmdline.h"

static_assert(sizeof loader_options / sizeof *loader_options <= max_occurrence_texts,
              "one walk finds at most that many options");

Loader_cmdline::Loader_cmdline(const char* line) : _line(line)
{
  const char* names[count];
  for (unsigned i = 0; i < count; ++i)
    names[i] = loader_options[i].name;
  // `_found[i]` belongs to `loader_options[i]`, the pairing that find() relies on.
  find_options(line, names, count, _found);
}

const char* Loader_cmdline::find(const char* name) const
{
  unsigned i = 0;
  while (i < count && loader_options[i].name != name)
    ++i;
  assert(i < count);
  return _found[i];
}
