#pragma once

#include "drivers/uart.h"

// The Cadence UART of the Zynq UltraScale+, polled: 8 data bits, no parity, one stop bit, the
// baud rate derived from a fixed reference clock.
class Uart_cadence : public Uart
{
public:
  // A `base_clock` of 0 leaves the baud rate as the device has it.
  explicit Uart_cadence(unsigned reference_clock) : base_clock(reference_clock) {}

  bool setup(Register_block* regs) override;
  void shutdown() override;
  bool change_mode(unsigned mode, unsigned baud) override;
  int get_char(bool blocking) override;
  int char_avail() override;
  int write(const char* s, unsigned long count, bool blocking) override;
  void irq_ack() override;
  bool enable_rx_irq(bool enable) override;

  // Status reads spent waiting for transmit space before a byte is written anyway.
  static constexpr unsigned long tx_wait_reads = 3000001;

private:
  bool tx_full();

  unsigned base_clock;
};
