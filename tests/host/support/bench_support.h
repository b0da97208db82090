#pragma once

#include <time.h>

#include "recording_uart.h"

// What the host benchmarks share: a monotonic clock in seconds, and a console device that costs
// nothing, so that what they measure is the loader's own work and not the terminal's.

inline double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Discarding_uart : public Recording_uart
{
public:
  int write(const char*, unsigned long count, bool) override
  {
    bytes += count;
    return static_cast<int>(count);
  }
  unsigned long long bytes = 0;
};
