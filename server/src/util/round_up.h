#pragma once

// `value` rounded up, respectively down, to a multiple of `alignment`, a power of two. Rounding up
// wraps to 0 past the last address; callers near the top check for that.
constexpr unsigned long long round_up(unsigned long long value, unsigned long long alignment)
{
  return (value + alignment - 1) & ~(alignment - 1);
}
constexpr unsigned long long round_down(unsigned long long value, unsigned long long alignment)
{
  return value & ~(alignment - 1);
}

// The page: module slots, the module information block, one KIP each, and the granule in which
// the regions list merges neighbours.
constexpr unsigned page_shift = 12;
constexpr unsigned long long page_size = 1ull << page_shift;
