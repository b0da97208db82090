#include "drivers/phys_memory.h"

// Volatile, so that each call is one access of its width: never split, merged or dropped.
template <typename T>
static volatile T* at(unsigned long long address)
{
  // Address 0 is RAM here: hide the value, so that the compiler cannot treat an access there
  // as a null dereference and drop or trap it.
  asm("" : "+r"(address));
  return reinterpret_cast<volatile T*>(address);
}

unsigned char phys_read8(unsigned long long address) { return *at<unsigned char>(address); }
unsigned short phys_read16(unsigned long long address) { return *at<unsigned short>(address); }
unsigned phys_read32(unsigned long long address) { return *at<unsigned>(address); }
unsigned long long phys_read64(unsigned long long address) { return *at<unsigned long long>(address); }
void phys_write8(unsigned long long address, unsigned char value) { *at<unsigned char>(address) = value; }
void phys_write16(unsigned long long address, unsigned short value) { *at<unsigned short>(address) = value; }
void phys_write32(unsigned long long address, unsigned value) { *at<unsigned>(address) = value; }
void phys_write64(unsigned long long address, unsigned long long value)
{
  *at<unsigned long long>(address) = value;
}
