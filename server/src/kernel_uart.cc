#include "kernel_uart.h"

unsigned char kernel_uart[Kernel_uart_field::size];
