/* The UEFI text console on the Cadence UART: output converts UTF-16 to bytes, input hands
 * on received bytes as keys. */
#ifndef TEXT_CONSOLE_H
#define TEXT_CONSOLE_H

#include <efi.h>

SIMPLE_TEXT_OUTPUT_INTERFACE *text_output_init(void);
SIMPLE_INPUT_INTERFACE *text_input_init(void);

#endif
