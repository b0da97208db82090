/*
 * Sends characters by polling a UART's status register until its transmit FIFO has room, then
 * storing the byte in the data register. The kind, which can be looked up by board name, selects
 * the register offsets and the full bit.
 */
#include "uart.h"

namespace {

struct Board {
  const char* name;
  Uart::Kind kind;
};

constexpr Board boards[] = {{"zynqmp", Uart::Kind::Cadence}, {"qemu-virt", Uart::Kind::Pl011}};

bool same(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  // Equal here means that both strings ended together; a mere prefix is no match.
  return *a == *b;
}

// Register offsets and "transmit FIFO full" bits.
constexpr unsigned pl011_data = 0x00, pl011_flags = 0x18, pl011_tx_full = 1u << 5;
constexpr unsigned cadence_status = 0x2c, cadence_fifo = 0x30, cadence_tx_full = 1u << 4;

// A UART that never drains only slows the report down instead of stopping it.
constexpr unsigned poll_limit = 1000000;

}  // namespace

bool Uart::kind_of_platform(const char* name, Kind* kind) {
  for (Board const& b : boards) {
    if (same(name, b.name)) {
      *kind = b.kind;
      return true;
    }
  }
  return false;
}

volatile uint32_t* Uart::reg(unsigned offset) const {
  // The shift spreads the registers: with shift 2, offset 0x18 lies 0x60 above the base.
  return reinterpret_cast<volatile uint32_t*>(base_ + (static_cast<uint64_t>(offset) << shift_));
}

void Uart::transmit(char c) const {
  bool pl011 = kind_ == Kind::Pl011;
  volatile uint32_t* status = reg(pl011 ? pl011_flags : cadence_status);
  uint32_t full = pl011 ? pl011_tx_full : cadence_tx_full;
  for (unsigned i = 0; i < poll_limit && (*status & full) != 0; ++i) {
  }
  *reg(pl011 ? pl011_data : cadence_fifo) = static_cast<uint8_t>(c);
}

void Uart::put(char c) const {
  if (c == '\n') transmit('\r');
  transmit(c);
}
