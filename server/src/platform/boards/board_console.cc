#include "platform/boards/board_console.h"

#include "console/console.h"
#include "drivers/uart.h"
#include "handoff/kernel_uart.h"

// The line mode a board asks for; the drivers set eight data bits, no parity and one stop bit
// for every mode.
static constexpr unsigned board_line_mode = 3;

void start_board_console(const Uart_description& description, Uart& uart, Register_block& regs,
                         bool program_line)
{
  describe_kernel_uart(description);
  uart.setup(&regs);
  if (program_line)
    uart.change_mode(board_line_mode, description.baud);
  set_console(&uart);
}
