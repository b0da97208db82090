/* Polled Cadence UART at CONSOLE_UART_BASE: the firmware's own output and the EFI console. */
#ifndef UART_H
#define UART_H

#include <stdint.h>

void uart_init(void);
void uart_putc(char c);
void uart_puts(const char *s);
void uart_put_hex(uint64_t v);
void uart_put_dec(uint64_t v);
/* The next received byte, or -1 if none waits. */
int uart_getc(void);

#endif
