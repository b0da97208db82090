// What the compiler's generated code expects from a C++ run time, for a program that has no
// heap and never returns.
#include <stddef.h>

#include "console/fatal.h"

extern "C" {

void* __dso_handle;

// Exit-time destructors are recorded, never run: the loader ends in the kernel or a reset.
struct Exit_record
{
  void (*destructor)(void*);
  void* object;
};

static Exit_record exit_records[64];
static unsigned exit_record_count;

int __cxa_atexit(void (*destructor)(void*), void* object, void*)
{
  if (exit_record_count < sizeof(exit_records) / sizeof(exit_records[0]))
    exit_records[exit_record_count++] = {destructor, object};
  return 0;
}

void __cxa_pure_virtual() { panic("pure virtual function called"); }

// The C library's assertion check.
void __assert_func(const char* file, int line, const char* function, const char* expression)
{
  assert_fail(expression, file, static_cast<unsigned>(line), function);
}
}

// Objects are never deleted; a call means a deleting destructor was reached by mistake.
void operator delete(void*) noexcept { panic("operator delete called"); }
void operator delete(void*, size_t) noexcept { panic("operator delete called"); }
