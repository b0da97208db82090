/*
 * Installs the vectors and sorts what they catch. A data abort from the firmware's own level
 * inside the reset page is emulated: the store is decoded, its value goes to the reset monitor,
 * and the frame is changed so that execution resumes after it. Everything else is printed and ends
 * the run.
 */
#include "exceptions.h"

#include "cpu.h"
#include "exit_status.h"
#include "layout.h"
#include "reset_monitor.h"
#include "semihosting.h"
#include "store_decoder.h"
#include "uart.h"

extern const char exception_vectors[];

enum {
    Kind_sync_current_spx = 4,

    Esr_ec_shift = 26,
    Ec_data_abort_same_el = 0x25,
    Esr_wnr = 1u << 6,
};

static const char *const kind_names[16] = {
    "sync/SP0", "IRQ/SP0", "FIQ/SP0", "SError/SP0",
    "sync", "IRQ", "FIQ", "SError",
    "sync/lower64", "IRQ/lower64", "FIQ/lower64", "SError/lower64",
    "sync/lower32", "IRQ/lower32", "FIQ/lower32", "SError/lower32",
};

void exceptions_install(void)
{
    write_el_reg(vbar, (uint64_t)exception_vectors);
    /* Makes the new vector base take effect before the next instruction runs. */
    isb();
}

__attribute__((noreturn)) static void unexpected(const Exception_frame *frame, uint64_t kind)
{
    uart_puts("\r\nFW: unexpected exception ");
    uart_puts(kind_names[kind & 15]);
    uart_puts(" at EL");
    uart_put_dec(current_el());
    uart_puts(": ESR=");
    uart_put_hex(frame->esr);
    uart_puts(" ELR=");
    uart_put_hex(frame->elr);
    uart_puts(" FAR=");
    uart_put_hex(frame->far);
    uart_puts("\r\n");
    semihosting_exit(Exit_unexpected_exception);
}

static void reset_page_access(Exception_frame *frame)
{
    if (!(frame->esr & Esr_wnr))
        reset_monitor_bad_access(frame->far, "read");
    Decoded_store store;
    if (!decode_store(*(const uint32_t *)frame->elr, &store))
        reset_monitor_bad_access(frame->far, "store of an unsupported form");
    /* Register 31 as a base means SP, which the frame does not hold, so an update could not be
       passed back. */
    if (store.writeback && store.rn == 31)
        reset_monitor_bad_access(frame->far, "store updating SP");
    /* As a source, 31 is the zero register, and x[] ends at index 30. */
    const uint64_t value = store.rt == 31 ? 0 : frame->x[store.rt];
    /* A 4-byte store keeps 0xFFFFFFFF. Size 8 is separate because shifting by 64 is undefined. */
    const uint64_t mask = store.size == 8 ? ~0ULL : (1ULL << (store.size * 8)) - 1;
    reset_monitor_store(frame->far, store.size, value & mask);
    if (store.writeback)
        frame->x[store.rn] += (uint64_t)store.writeback_offset;
    /* Steps over the store, which would otherwise fault again on return. */
    frame->elr += 4;
}

void exception_dispatch(Exception_frame *frame, uint64_t kind)
{
    /* For example, ESR 0x96000045 gives class 0x25, and its bit 6 marks a write. */
    const unsigned ec = (unsigned)(frame->esr >> Esr_ec_shift) & 0x3F;
    const int in_reset_page = (frame->far & ~(PAGE_SIZE - 1)) == RESET_PAGE;
    if (kind == Kind_sync_current_spx && ec == Ec_data_abort_same_el && in_reset_page) {
        reset_page_access(frame);
        return;
    }
    unexpected(frame, kind);
}
