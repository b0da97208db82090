/*
 * Implements the EFI text input and output protocols over the UART. The init functions fill static
 * interfaces, with stubs for operations that need no work, and return them for the system table.
 */
#include "text_console.h"

#include "boot_services.h"
#include "efi_stub.h"
#include "firmware_ranges.h"
#include "uart.h"

enum { Columns = 80, Rows = 25 };

static SIMPLE_TEXT_OUTPUT_INTERFACE output;
/* The console's mode is the caller's to change. */
static FW_STATE SIMPLE_TEXT_OUTPUT_MODE output_mode;
static SIMPLE_INPUT_INTERFACE input;

/* Expects a string ending in a zero unit. Each 16-bit unit yields one byte, so a character stored
   as a surrogate pair prints as two question marks. */
static EFI_STATUS EFIAPI output_string(SIMPLE_TEXT_OUTPUT_INTERFACE *self, CHAR16 *s)
{
    BOOT_SERVICE_ENTER("ConOut.OutputString");
    (void)self;
    /* The serial line carries bytes; what ASCII cannot hold shows as '?'. */
    for (; *s; s++)
        uart_putc(*s < 0x80 ? (char)*s : '?');
    return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI query_mode(SIMPLE_TEXT_OUTPUT_INTERFACE *self, UINTN mode,
                                    UINTN *columns, UINTN *rows)
{
    BOOT_SERVICE_ENTER("ConOut.QueryMode");
    (void)self;
    /* Mode 0 is the only one, in line with the MaxMode of 1 set below. */
    if (mode != 0)
        return EFI_UNSUPPORTED;
    *columns = Columns;
    *rows = Rows;
    return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI set_attribute(SIMPLE_TEXT_OUTPUT_INTERFACE *self, UINTN attribute)
{
    BOOT_SERVICE_ENTER("ConOut.SetAttribute");
    /* Only recorded in the mode structure; nothing is sent to the serial line. */
    self->Mode->Attribute = (INT32)attribute;
    return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI read_key_stroke(SIMPLE_INPUT_INTERFACE *self, EFI_INPUT_KEY *key)
{
    BOOT_SERVICE_ENTER("ConIn.ReadKeyStroke");
    (void)self;
    const int c = uart_getc();
    if (c < 0)
        return EFI_NOT_READY;
    /* Scan code zero tells the caller that the key is in UnicodeChar. */
    key->ScanCode = 0;
    key->UnicodeChar = (CHAR16)c;
    return EFI_SUCCESS;
}

/* The stubs cover everything before Mode, which relies on Mode being the last member. They go in
   first, since the real functions then replace three of them. */
SIMPLE_TEXT_OUTPUT_INTERFACE *text_output_init(void)
{
    /* Reset, mode setting, clearing and cursor moves have nothing to do on a serial line. */
    efi_fill_slots(&output, sizeof output - sizeof output.Mode, EFI_SUCCESS, Stub_boot_time);
    output_mode.MaxMode = 1;
    output_mode.Attribute = EFI_LIGHTGRAY;
    output.OutputString = output_string;
    output.QueryMode = query_mode;
    output.SetAttribute = set_attribute;
    output.Mode = &output_mode;
    return &output;
}

SIMPLE_INPUT_INTERFACE *text_input_init(void)
{
    EFI_STUB_SLOT(input, Reset, EFI_SUCCESS, Stub_boot_time);
    input.ReadKeyStroke = read_key_stroke;
    return &input;
}
