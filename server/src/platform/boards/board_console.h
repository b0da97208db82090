#pragma once

class Register_block;
class Uart;
struct Uart_description;

// A board's console bring-up: the kernel learns the UART from `description`, the driver gets
// `regs` (at the described base and shift), and the console moves to it. With `program_line`
// the line is also set to 8N1 at the described baud rate, for a board whose firmware leaves it
// in an unknown state.
void start_board_console(const Uart_description& description, Uart& uart, Register_block& regs,
                         bool program_line);
