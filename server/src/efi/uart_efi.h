#pragma once

#include "drivers/uart.h"

// The firmware's text console as a `Uart`: output through ConOut, input through ConIn.
class Uart_efi : public Uart
{
public:
  bool setup(Register_block*) override { return true; }
  void shutdown() override {}
  bool change_mode(unsigned, unsigned) override { return true; }
  int get_char(bool blocking) override;
  int char_avail() override;
  int write(const char* s, unsigned long count, bool blocking) override;
  void irq_ack() override {}
  bool enable_rx_irq(bool) override { return false; }

private:
  // A character read ahead from the firmware keyboard; 0 means none.
  unsigned short pending_char = 0;
};

extern Uart_efi uart_efi;
