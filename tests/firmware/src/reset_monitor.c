/*
 * Tracks a two-step reset request with a single flag and ends the run with a status telling a
 * proper reset from a wrong access, after a line on the UART that says why. Only a correct first
 * store lets reset_monitor_store() return.
 */
#include "reset_monitor.h"

#include "exit_status.h"
#include "firmware_ranges.h"
#include "layout.h"
#include "semihosting.h"
#include "uart.h"

static FW_STATE int unlocked;

void reset_monitor_reset(const char *source)
{
    uart_puts("FW: reset requested by ");
    uart_puts(source);
    uart_puts("\r\n");
    semihosting_exit(Exit_reset_requested);
}

void reset_monitor_bad_access(uint64_t address, const char *what)
{
    uart_puts("FW: bad reset sequence: ");
    uart_puts(what);
    uart_puts(" at ");
    uart_put_hex(address);
    uart_puts("\r\n");
    semihosting_exit(Exit_bad_reset_sequence);
}

void reset_monitor_store(uint64_t address, unsigned size, uint64_t value)
{
    /* The flag selects the store that is due, so a control write before the unlock, or a second
       unlock, counts as wrong. */
    const uint64_t expected_address = unlocked ? RESET_CTRL_REG : RESET_UNLOCK_REG;
    const uint64_t expected_value = unlocked ? RESET_CTRL_VALUE : RESET_UNLOCK_VALUE;
    if (address != expected_address || size != 4 || value != expected_value) {
        uart_puts("FW: bad reset sequence: ");
        uart_put_dec(size);
        uart_puts("-byte store of ");
        uart_put_hex(value);
        uart_puts(" to ");
        uart_put_hex(address);
        uart_puts(", expected ");
        uart_put_hex(expected_value);
        uart_puts(" to ");
        uart_put_hex(expected_address);
        uart_puts("\r\n");
        semihosting_exit(Exit_bad_reset_sequence);
    }
    /* This call does not return, so the assignment below is reached only for the first step. */
    if (unlocked)
        reset_monitor_reset("the board's reset registers");
    unlocked = 1;
}
