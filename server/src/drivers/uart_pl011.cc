#include "drivers/uart_pl011.h"

#include "drivers/register_block.h"

namespace {
// Register offsets in bytes; every register is accessed 32 bits wide.
enum : unsigned
{
  data = 0x00,
  flags = 0x18,
  integer_baud = 0x24,
  fractional_baud = 0x28,
  line_control = 0x2c,
  control = 0x30,
  interrupt_mask = 0x38,
  interrupt_clear = 0x44,
};

enum : unsigned
{
  flag_busy = 1 << 3,
  flag_rx_empty = 1 << 4,
  flag_tx_full = 1 << 5,
  // 8 data bits, FIFOs enabled; no parity and one stop bit are the zero bits.
  line_8n1_fifo = 0x60 | 0x10,
  control_enable = 1 << 0,
  control_tx_enable = 1 << 8,
  control_rx_enable = 1 << 9,
  // Receive and receive time-out interrupts: a byte waits in the FIFO.
  interrupt_rx = (1 << 4) | (1 << 6),
  interrupt_all = 0x7ff,
  // Bytes received carry error bits above the character.
  data_char = 0xff,
};
}

bool Uart_pl011::setup(Register_block* block)
{
  regs = block;
  change_mode(0, 115200);
  regs->write32(control, control_enable | control_tx_enable | control_rx_enable);
  return true;
}

void Uart_pl011::shutdown()
{
  wait_while_flag(flag_busy);
  regs->write32(control, 0);
}

bool Uart_pl011::change_mode(unsigned, unsigned baud)
{
  // The line settings may only change while the UART is off, and the firmware may still be
  // sending: drain, switch off, program, and switch back on as it was.
  unsigned enabled = regs->read32(control);
  shutdown();
  if (base_clock)
    {
      // The divisor base_clock / (16 baud) in units of 1/64, rounded to nearest.
      unsigned long long div64 = (4ull * base_clock + baud / 2) / baud;
      regs->write32(integer_baud, static_cast<unsigned>(div64 >> 6));
      regs->write32(fractional_baud, static_cast<unsigned>(div64 & 0x3f));
    }
  // Writing the line control latches the divisors as well.
  regs->write32(line_control, line_8n1_fifo);
  regs->write32(control, enabled);
  return true;
}

bool Uart_pl011::flag(unsigned mask) { return regs->read32(flags) & mask; }

void Uart_pl011::wait_while_flag(unsigned mask)
{
  // A device that never gets there only delays the caller, by a bounded number of reads.
  for (unsigned long reads = 0; reads < tx_wait_reads && flag(mask); ++reads)
    ;
}

int Uart_pl011::char_avail() { return flag(flag_rx_empty) ? 0 : 1; }

int Uart_pl011::get_char(bool blocking)
{
  do
    if (char_avail())
      return static_cast<int>(regs->read32(data) & data_char);
  while (blocking);
  return -1;
}

int Uart_pl011::write(const char* s, unsigned long count, bool blocking)
{
  for (unsigned long i = 0; i < count; ++i)
    {
      if (!blocking && flag(flag_tx_full))
        return static_cast<int>(i);
      // The byte is written after the wait even if the FIFO never drained; it may be lost.
      wait_while_flag(flag_tx_full);
      regs->write32(data, static_cast<unsigned char>(s[i]));
    }
  return static_cast<int>(count);
}

void Uart_pl011::irq_ack() { regs->write32(interrupt_clear, interrupt_rx); }

bool Uart_pl011::enable_rx_irq(bool enable)
{
  regs->write32(interrupt_clear, interrupt_all);
  regs->write32(interrupt_mask, enable ? unsigned{interrupt_rx} : 0u);
  return true;
}
