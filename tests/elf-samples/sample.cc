// A program the loader copies but never runs: the host tests compare its segments, as the
// linker laid them out, with what lands in simulated RAM. It has text, read-only data, data
// and zero-initialised data, so that copying and zero-filling both happen.

static const char greeting[] = "loaded, not started";
int counter = 0x12345678;
char scratch[0x3000];

int* const counter_address = &counter;

extern "C" [[noreturn]] void _start()
{
  scratch[sizeof scratch - 1] = greeting[*counter_address & 7];
  for (;;)
    __asm__ volatile("wfe");
}
