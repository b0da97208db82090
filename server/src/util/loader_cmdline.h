#pragma once

#include "util/loader_options.h"

// The loader's command line with the first occurrence of each of its options, as find_option
// finds it, all found in one walk over the line when it is made: start-up and the option parsers
// look up every option, which one search each would pay for with a pass over the line each.
class Loader_cmdline
{
public:
  // A null line holds no option.
  explicit Loader_cmdline(const char* line);

  // The first occurrence of `name`, which is one of Loader_option_name's (compared by pointer),
  // or null.
  const char* find(const char* name) const;
  const char* line() const { return _line; }

private:
  static constexpr unsigned count = sizeof loader_options / sizeof *loader_options;
  const char* _line;
  const char* _found[count];
};
