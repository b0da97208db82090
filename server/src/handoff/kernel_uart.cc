/*
 * Stores a board's UART settings in the one shared record, whose field types do the little-endian
 * conversion.
 */
#include "handoff/kernel_uart.h"

#include "handoff/kernel_options.h"

Kernel_uart_record kernel_uart;

static constexpr unsigned kernel_flags_uart = 0x00700000;

void describe_kernel_uart(const Uart_description& uart)
{
  kernel_uart.clock = uart.clock;
  kernel_uart.baud = uart.baud;
  kernel_uart.irq = uart.irq;
  kernel_uart.shift = uart.shift;
  kernel_uart.access = uart.access;
  kernel_uart.base = uart.base;
  // OR-ed in, so bits set earlier stay.
  kernel_options_flags |= kernel_flags_uart;
}
