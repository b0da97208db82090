#pragma once

#include "drivers/uart.h"

// The ARM PL011 UART of QEMU's virt machine, polled: 8 data bits, no parity, one stop bit,
// FIFOs on, the baud rate derived from the UART's reference clock.
class Uart_pl011 : public Uart
{
public:
  // A `base_clock` of 0 leaves the baud rate as the device has it.
  explicit Uart_pl011(unsigned reference_clock) : base_clock(reference_clock) {}

  bool setup(Register_block* regs) override;
  void shutdown() override;
  bool change_mode(unsigned mode, unsigned baud) override;
  int get_char(bool blocking) override;
  int char_avail() override;
  int write(const char* s, unsigned long count, bool blocking) override;
  void irq_ack() override;
  bool enable_rx_irq(bool enable) override;

  // Flag reads spent waiting for the transmitter before going on anyway.
  static constexpr unsigned long tx_wait_reads = 3000001;

private:
  bool flag(unsigned mask);
  void wait_while_flag(unsigned mask);

  unsigned base_clock;
};
