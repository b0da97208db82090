/*
 * Calls the functions in three linker-bounded tables, each from front to back: preinit entries
 * first, then init, then ctors.
 */
#include "runtime/constructors.h"

using Constructor = void (*)();

extern "C" Constructor const preinit_array_start[], preinit_array_end[];
extern "C" Constructor const init_array_start[], init_array_end[];
extern "C" Constructor const ctors_start[], ctors_end[];

static void run_table(Constructor const* first, Constructor const* last)
{
  // An empty table has equal bounds, so nothing is called.
  for (Constructor const* c = first; c != last; ++c)
    if (*c)
      (*c)();
}

void run_constructors()
{
  run_table(preinit_array_start, preinit_array_end);
  run_table(init_array_start, init_array_end);
  run_table(ctors_start, ctors_end);
}
