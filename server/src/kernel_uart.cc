/*
 * Packs the board's UART settings into a byte array at fixed field offsets, then sets the flag
 * bits that go with them in the shared kernel options flags.
 */
#include "kernel_uart.h"

#include "le_bytes.h"
#include "startup.h"

unsigned char kernel_uart[Kernel_uart_field::size];

static constexpr unsigned kernel_flags_uart = 0x00700000;

void describe_kernel_uart(unsigned clock, unsigned baud, unsigned short irq, unsigned char shift,
                          unsigned char access, unsigned long long base)
{
  store_le(kernel_uart + Kernel_uart_field::clock, clock);
  store_le(kernel_uart + Kernel_uart_field::baud, baud);
  store_le(kernel_uart + Kernel_uart_field::irq, irq);
  // Single bytes have no byte order, so they need no `store_le`.
  kernel_uart[Kernel_uart_field::shift] = shift;
  kernel_uart[Kernel_uart_field::access] = access;
  store_le(kernel_uart + Kernel_uart_field::base, base);
  kernel_options_flags |= kernel_flags_uart;
}
