/*
 * Drives the UART by polling, with no interrupts or software buffer: output waits until the
 * transmit FIFO has room, while input returns at once. Strings and numbers all leave through
 * uart_putc, so uart_init must run first.
 */
#include "uart.h"

#include "layout.h"

enum {
    Reg_control = 0x00,
    Reg_mode = 0x04,
    Reg_baud_gen = 0x18,
    Reg_status = 0x2C,
    Reg_fifo = 0x30,
    Reg_baud_div = 0x34,

    Control_reset_paths = 0x03,
    Control_enable = 0x14,
    Mode_8n1 = 0x20,
    /* 99648000 Hz / (173 * 5) = 115200 baud */
    Baud_gen_115200 = 173,
    /* The divider register divides by its value plus one, so 4 gives the factor 5. */
    Baud_div_115200 = 4,
    Status_rx_empty = 1u << 1,
    Status_tx_full = 1u << 4,
};

static volatile uint32_t *reg(unsigned offset)
{
    return (volatile uint32_t *)(CONSOLE_UART_BASE + offset);
}

void uart_init(void)
{
    *reg(Reg_control) = Control_reset_paths;
    *reg(Reg_baud_div) = Baud_div_115200;
    *reg(Reg_baud_gen) = Baud_gen_115200;
    *reg(Reg_mode) = Mode_8n1;
    *reg(Reg_control) = Control_enable;
}

void uart_putc(char c)
{
    while (*reg(Reg_status) & Status_tx_full)
        ;
    *reg(Reg_fifo) = (uint8_t)c;
}

void uart_puts(const char *s)
{
    while (*s)
        uart_putc(*s++);
}

static void put_digits(uint64_t v, unsigned base)
{
    /* 20 digits hold the largest value in decimal, 18446744073709551615; base 16 needs at most 16. */
    char buf[20];
    unsigned n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v);
    while (n)
        uart_putc(buf[--n]);
}

void uart_put_hex(uint64_t v)
{
    uart_puts("0x");
    put_digits(v, 16);
}

void uart_put_dec(uint64_t v)
{
    put_digits(v, 10);
}

int uart_getc(void)
{
    /* Checked first because reading the FIFO takes a byte out of it. */
    if (*reg(Reg_status) & Status_rx_empty)
        return -1;
    return (int)(*reg(Reg_fifo) & 0xFF);
}
