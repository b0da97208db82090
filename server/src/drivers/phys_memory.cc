#include "drivers/phys_memory.h"

template <typename T>
static volatile T* at(unsigned long long address)
{
  // Address 0 is RAM here: hide the value, so that the compiler cannot treat an access there
  // as a null dereference and drop or trap it.
  asm("" : "+r"(address));
  return reinterpret_cast<volatile T*>(address);
}

unsigned long long phys_read64(unsigned long long address) { return *at<unsigned long long>(address); }

void phys_write64(unsigned long long address, unsigned long long value)
{
  *at<unsigned long long>(address) = value;
}

void phys_write32(unsigned long long address, unsigned value) { *at<unsigned>(address) = value; }
