#pragma once

#include <stddef.h>

#include "util/le_value.h"

// The console UART as the kernel learns it: the board fills this record, and start-up copies it
// into every node's kernel options record. 28 bytes, packed, little-endian.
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

struct Kernel_uart_record
{
  unsigned char reserved[8];       // 0x00, left 0
  Le_value<unsigned> clock;        // 0x08
  Le_value<unsigned> baud;         // 0x0c
  Le_value<unsigned short> irq;    // 0x10
  Le_value<unsigned char> shift;   // 0x12
  Le_value<unsigned char> access;  // 0x13
  Le_value<unsigned long long> base; // 0x14
};

static_assert(sizeof(Kernel_uart_record) == Kernel_uart_field::size, "the record is 28 bytes");
static_assert(offsetof(Kernel_uart_record, clock) == Kernel_uart_field::clock, "clock");
static_assert(offsetof(Kernel_uart_record, baud) == Kernel_uart_field::baud, "baud");
static_assert(offsetof(Kernel_uart_record, irq) == Kernel_uart_field::irq, "irq");
static_assert(offsetof(Kernel_uart_record, shift) == Kernel_uart_field::shift, "shift");
static_assert(offsetof(Kernel_uart_record, access) == Kernel_uart_field::access, "access");
static_assert(offsetof(Kernel_uart_record, base) == Kernel_uart_field::base, "base");

extern Kernel_uart_record kernel_uart;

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
