#include "drivers/uart_cadence.h"

#include "drivers/register_block.h"

namespace {
// Register offsets in bytes; every register is 32 bits wide.
enum : unsigned
{
  control = 0x00,
  mode = 0x04,
  interrupt_enable = 0x08,
  interrupt_status = 0x14,
  baud_generator = 0x18,
  rx_trigger = 0x20,
  channel_status = 0x2c,
  fifo = 0x30,
  baud_divider = 0x34,
};

enum : unsigned
{
  control_reset_rx_tx = 0x03,
  control_enable_rx_tx = 0x14,
  control_disable_rx_tx = 0x28,
  // 8 data bits, no parity, 1 stop bit, normal channel mode, reference clock undivided.
  mode_8n1 = 0x20,
  status_rx_empty = 1 << 1,
  status_tx_full = 1 << 4,
  interrupt_rx_trigger = 1 << 0,
  // With divider 4 the line runs at base_clock / (CD * 5).
  divider = 4,
};
}

bool Uart_cadence::setup(Register_block* block)
{
  regs = block;
  regs->write32(control, control_reset_rx_tx);
  change_mode(0, 115200);
  regs->write32(control, control_enable_rx_tx);
  return true;
}

void Uart_cadence::shutdown() { regs->write32(control, control_disable_rx_tx); }

bool Uart_cadence::change_mode(unsigned, unsigned baud)
{
  if (base_clock)
    {
      regs->write32(baud_divider, divider);
      regs->write32(baud_generator, base_clock / baud / (divider + 1));
    }
  regs->write32(mode, mode_8n1);
  return true;
}

int Uart_cadence::char_avail() { return regs->read32(channel_status) & status_rx_empty ? 0 : 1; }

int Uart_cadence::get_char(bool blocking)
{
  do
    if (char_avail())
      {
        regs->write32(interrupt_status, interrupt_rx_trigger);
        return static_cast<int>(regs->read32(fifo));
      }
  while (blocking);
  return -1;
}

bool Uart_cadence::tx_full() { return regs->read32(channel_status) & status_tx_full; }

int Uart_cadence::write(const char* s, unsigned long count, bool blocking)
{
  for (unsigned long i = 0; i < count; ++i)
    {
      if (!blocking && tx_full())
        return static_cast<int>(i);
      // A transmitter that never drains delays each byte by a bounded wait, no more; the byte
      // is then written and may be lost.
      for (unsigned long reads = 0; reads < tx_wait_reads && tx_full(); ++reads)
        ;
      regs->write32(fifo, static_cast<unsigned char>(s[i]));
    }
  return static_cast<int>(count);
}

void Uart_cadence::irq_ack() { regs->write32(interrupt_status, interrupt_rx_trigger); }

bool Uart_cadence::enable_rx_irq(bool enable)
{
  regs->write32(rx_trigger, 1);
  regs->write32(interrupt_status, 0xffffffff);
  regs->write32(interrupt_enable, enable ? 1 : 0);
  return true;
}
