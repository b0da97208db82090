#pragma once

#include <stdint.h>

// Transmit side of the two UARTs the loader's boards describe in the kernel options record.
// The loader has set the line up already; this only writes characters.
class Uart {
 public:
  enum class Kind { Pl011, Cadence };

  constexpr Uart(Kind kind, uint64_t base, unsigned shift)
      : kind_(kind), base_(base), shift_(shift) {}

  // The UART kind of the board whose name the loader writes into the KIP; false if unknown.
  static bool kind_of_platform(const char* name, Kind* kind);

  // Writes one character; a line feed goes out as carriage return and line feed.
  void put(char c) const;

 private:
  void transmit(char c) const;
  volatile uint32_t* reg(unsigned offset) const;

  Kind kind_;
  uint64_t base_;
  unsigned shift_;
};
