#include "handoff/kernel_uart.h"

#include "handoff/kernel_options.h"
#include "util/le_bytes.h"

unsigned char kernel_uart[Kernel_uart_field::size];

static constexpr unsigned kernel_flags_uart = 0x00700000;

void describe_kernel_uart(const Uart_description& uart)
{
  store_le(kernel_uart + Kernel_uart_field::clock, uart.clock);
  store_le(kernel_uart + Kernel_uart_field::baud, uart.baud);
  store_le(kernel_uart + Kernel_uart_field::irq, uart.irq);
  kernel_uart[Kernel_uart_field::shift] = uart.shift;
  kernel_uart[Kernel_uart_field::access] = uart.access;
  store_le(kernel_uart + Kernel_uart_field::base, uart.base);
  kernel_options_flags |= kernel_flags_uart;
}
