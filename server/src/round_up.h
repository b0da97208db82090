#pragma once

// `value` rounded up to a multiple of `alignment`, a power of two.
constexpr unsigned long long round_up(unsigned long long value, unsigned long long alignment)
{
  return (value + alignment - 1) & ~(alignment - 1);
}

// Module slots and the module information block take whole pages of this size.
constexpr unsigned long long page_size = 4096;
