/*
 * Checks the PL011 driver through the register accesses it records, including their order and
 * repetition. Tests script the flag reads to play a busy, full or empty controller, then compare
 * the driver's accesses and return values with what is expected. Once a script runs out, reads
 * give the register's steady value, or 0 without one. Several tests rest on the divisors and the
 * control register being handled together: the UART is drained and switched off before its line
 * settings change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drivers/uart_pl011.h"
#include "recording_register_block.h"

// The controller's registers and status bits. The Cadence UART's tests give other offsets the same
// names, so these stay in the namespace of this file.
namespace pl011 {
constexpr unsigned data = 0x00, flags = 0x18, integer_baud = 0x24, fractional_baud = 0x28,
                   line_control = 0x2c, control = 0x30, interrupt_mask = 0x38,
                   interrupt_clear = 0x44;
constexpr unsigned busy = 1 << 3, rx_empty = 1 << 4, tx_full = 1 << 5;
constexpr unsigned enabled = 0x301; // UART, transmitter and receiver on

// A driver that has been set up; the setup's accesses are dropped from the record.
struct Uart_pl011_test : ::testing::Test
{
  Uart_pl011_test()
  {
    uart.setup(&regs);
    regs.accesses.clear();
  }

  Recording_register_block regs;
  Uart_pl011 uart{24000000};
};

TEST(Uart_pl011_setup, drains_switches_off_programs_115200_8n1_and_switches_on)
{
  Recording_register_block regs;
  // The firmware left the UART on and still sending.
  regs.steady[control] = enabled;
  // Two busy reads are followed by the default 0, which ends the drain; switching off before that
  // would cut off what the firmware was still sending.
  regs.scripted[flags] = {busy, busy};
  Uart_pl011 uart(24000000);
  // The last expected entry is one control write counted twice: the value found at the start is
  // put back, then the UART is switched on with the same value, and the record folds the two
  // together.
  EXPECT_TRUE(uart.setup(&regs));
  // 24 MHz / (16 x 115200) = 13.02: 13 and 1/64.
  std::vector<Register_access> expected = {
    rd(control, enabled), rd(flags, busy, 2), rd(flags, 0),     wr(control, 0),
    wr(integer_baud, 13), wr(fractional_baud, 1), wr(line_control, 0x70),
    {true, 32, control, enabled, 2}};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_pl011_test, change_mode_rounds_the_divisor_to_1_64_and_restores_the_control)
{
  // The divisor is clock / (16 x baud), held as a whole part and 64ths. For 24000000 and 115200 it
  // is 13.0208, or 833.3 sixty-fourths; rounded to 833 that is 13 x 64 + 1. For 9600 it is 156.25,
  // and a quarter is 16/64.
  struct Case
  {
    unsigned clock, baud, integer, fraction;
  } cases[] = {
    {24000000, 115200, 13, 1},
    {24000000, 9600, 156, 16}, // 156.25
    {48000000, 3000000, 1, 0},
    {7372800, 38400, 12, 0},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.baud);
      Uart_pl011 u(c.clock);
      u.setup(&regs);
      regs.accesses.clear();
      // This differs from `enabled` in lacking 0x200, so restoring the old control value can be
      // told apart from switching everything on.
      regs.steady[control] = 0x101;
      EXPECT_TRUE(u.change_mode(3, c.baud));
      std::vector<Register_access> expected = {
        rd(control, 0x101), rd(flags, 0), wr(control, 0), wr(integer_baud, c.integer),
        wr(fractional_baud, c.fraction), wr(line_control, 0x70), wr(control, 0x101)};
      EXPECT_EQ(regs.accesses, expected);
    }
}

TEST(Uart_pl011_setup, switches_on_a_uart_that_the_firmware_left_off)
{
  // Control reads as 0 here, so putting back the value found would leave the UART off. The final
  // write has to be the explicit switch-on.
  Recording_register_block regs;
  Uart_pl011 uart(24000000);
  uart.setup(&regs);
  EXPECT_EQ(regs.accesses.back(), wr(control, enabled));
}

TEST(Uart_pl011_setup, without_a_reference_clock_the_divisors_stay)
{
  Recording_register_block regs;
  Uart_pl011 uart(0);
  uart.setup(&regs);
  // Other registers may still be written; the test just rules out the two divisors, which cannot
  // be computed from a clock of 0.
  for (const Register_access& a : regs.accesses)
    EXPECT_TRUE(a.offset != integer_baud && a.offset != fractional_baud) << a;
}

TEST_F(Uart_pl011_test, non_blocking_write_stops_at_a_full_fifo)
{
  // As each sent byte takes two clear flag reads, four zeros carry 'a' and 'b', and the fifth read
  // ends the call with 2 written.
  struct Case
  {
    const char* what;
    std::deque<unsigned> flag_reads;
    int written;
    std::vector<Register_access> expected;
  };
  const Case cases[] = {
    {"full before the first byte", {tx_full}, 0, {rd(flags, tx_full)}},
    {"full before the third byte",
     {0, 0, 0, 0, tx_full},
     2,
     {rd(flags, 0, 2), wr(data, 'a'), rd(flags, 0, 2), wr(data, 'b'), rd(flags, tx_full)}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      regs.accesses.clear();
      // Assigning a new script per case replaces anything left of the previous one.
      regs.scripted[flags] = c.flag_reads;
      EXPECT_EQ(uart.write("abc", 3, false), c.written);
      EXPECT_EQ(regs.accesses, c.expected);
    }
}

TEST_F(Uart_pl011_test, blocking_write_waits_for_room_a_bounded_number_of_reads)
{
  regs.scripted[flags] = {tx_full, tx_full, 0};
  EXPECT_EQ(uart.write("x", 1, true), 1);
  std::vector<Register_access> expected = {rd(flags, tx_full, 2), rd(flags, 0), wr(data, 'x')};
  EXPECT_EQ(regs.accesses, expected);

  regs.accesses.clear();
  // Now the FIFO stays full for good. After exactly `tx_wait_reads` reads the byte is sent
  // regardless and the call still returns 1. 0xff also shows that a negative char is not
  // sign-extended into the data register.
  regs.steady[flags] = tx_full;
  EXPECT_EQ(uart.write("\xff", 1, true), 1);
  expected = {rd(flags, tx_full, Uart_pl011::tx_wait_reads), wr(data, 0xff)};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_pl011_test, get_char_returns_the_character_without_its_error_bits)
{
  regs.scripted[flags] = {0};
  // The low eight bits, 0x41, are the character; 0x400 lies above them and must not reach the
  // caller, who could otherwise not compare the result with 'A'.
  regs.scripted[data] = {0x441}; // 'A' with a framing error
  EXPECT_EQ(uart.get_char(false), 'A');
  std::vector<Register_access> expected = {rd(flags, 0), rd(data, 0x441)};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_pl011_test, get_char_without_input_touches_only_the_flags_unless_it_blocks)
{
  regs.steady[flags] = rx_empty;
  EXPECT_EQ(uart.get_char(false), -1);
  EXPECT_EQ(uart.char_avail(), 0);
  // `get_char()` and `char_avail()` read the flags once each, which the record folds into one
  // entry of two. The data register stays unread.
  EXPECT_EQ(regs.accesses, std::vector<Register_access>{rd(flags, rx_empty, 2)});

  regs.accesses.clear();
  regs.scripted[flags] = {rx_empty, rx_empty, rx_empty, 0};
  regs.scripted[data] = {'z'};
  EXPECT_EQ(uart.get_char(true), 'z');
  std::vector<Register_access> expected = {rd(flags, rx_empty, 3), rd(flags, 0), rd(data, 'z')};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_pl011_test, receive_interrupts_are_cleared_and_masked_as_asked)
{
  // Pending interrupts are cleared before the mask is written, so one latched earlier does not
  // fire as soon as it is unmasked. `irq_ack()` clears just the 0x50 bits that enabling unmasks.
  EXPECT_TRUE(uart.enable_rx_irq(true));
  uart.irq_ack();
  EXPECT_TRUE(uart.enable_rx_irq(false));
  std::vector<Register_access> expected = {wr(interrupt_clear, 0x7ff), wr(interrupt_mask, 0x50),
                                           wr(interrupt_clear, 0x50), wr(interrupt_clear, 0x7ff),
                                           wr(interrupt_mask, 0)};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_pl011_test, shutdown_waits_for_the_last_bits_to_leave)
{
  // One busy read, then an idle one: control may be zeroed only after the transmitter has
  // finished.
  regs.scripted[flags] = {busy, 0};
  uart.shutdown();
  std::vector<Register_access> expected = {rd(flags, busy), rd(flags, 0), wr(control, 0)};
  EXPECT_EQ(regs.accesses, expected);
}

} // namespace pl011
