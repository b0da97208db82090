#pragma once

// The console UART as the kernel learns it: the board fills this record, and start-up copies it
// into every node's kernel options record. 28 bytes, packed, little-endian; bytes 0 to 7 are
// left 0.
namespace Kernel_uart_field {
enum : unsigned
{
  clock = 0x08,    // u32, input clock of the UART in Hz
  baud = 0x0c,     // u32, baud rate
  irq = 0x10,      // u16, interrupt number
  shift = 0x12,    // u8, register shift
  access = 0x13,   // u8, register access type
  base = 0x14,     // u64, physical address of the registers
  size = 0x1c,
};
}

extern unsigned char kernel_uart[Kernel_uart_field::size];

// A board's console UART, as the board states it.
struct Uart_description
{
  unsigned clock;            // input clock in Hz
  unsigned baud;
  unsigned short irq;
  unsigned char shift;       // register shift
  unsigned char access;      // register access type
  unsigned long long base;   // physical address of the registers
};

// The board's part: fills the record (bytes 0 to 7 stay as they are) and sets the kernel options
// flags that announce it, bits 20 to 22.
void describe_kernel_uart(const Uart_description& uart);
