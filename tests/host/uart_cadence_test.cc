/*
 * Checks the Cadence UART driver by the exact sequence of register accesses it makes. A test
 * prepares what reads return, calls the driver and compares the record with an expected list.
 * Reads take the `scripted` values in turn and then fall back to the `steady` one, or 0 if none
 * was set. Equal accesses in a row are recorded as one entry with a count, so the order between
 * different accesses matters as much as their number.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drivers/uart_cadence.h"
#include "recording_register_block.h"

// The controller's registers and status bits. The PL011's tests give other offsets the same
// names, so these stay in the namespace of this file.
namespace cadence {
constexpr unsigned control = 0x00, mode = 0x04, interrupt_enable = 0x08, interrupt_status = 0x14,
                   baud_generator = 0x18, rx_trigger = 0x20, status = 0x2c, fifo = 0x30,
                   baud_divider = 0x34;
constexpr unsigned rx_empty = 1 << 1, tx_full = 1 << 4;

// A driver that has been set up; the setup's accesses are dropped from the record.
struct Uart_cadence_test : ::testing::Test
{
  Uart_cadence_test()
  {
    uart.setup(&regs);
    regs.accesses.clear();
  }

  Recording_register_block regs;
  Uart_cadence uart{99648000};
};

TEST(Uart_cadence_setup, resets_programs_115200_8n1_and_enables_in_this_order)
{
  Recording_register_block regs;
  Uart_cadence uart(99648000);
  EXPECT_TRUE(uart.setup(&regs));
  // The first control write resets and the last enables, with the baud rate and mode programmed in
  // between. 99648000 / 115200 = 865, and 865 / 5 = 173; the divider register takes one less than
  // its factor, hence 4.
  std::vector<Register_access> expected = {wr(control, 0x03), wr(baud_divider, 4),
                                           wr(baud_generator, 173), wr(mode, 0x20), wr(control, 0x14)};
  EXPECT_EQ(regs.accesses, expected);
}

TEST(Uart_cadence_setup, without_a_reference_clock_only_the_mode_is_written)
{
  Recording_register_block regs;
  Uart_cadence uart(0);
  uart.setup(&regs);
  // `setup()` makes accesses of its own; dropping them leaves just those of `change_mode()`, which
  // must not touch the baud registers without a clock to divide.
  regs.accesses.clear();
  EXPECT_TRUE(uart.change_mode(3, 115200));
  EXPECT_EQ(regs.accesses, std::vector<Register_access>{wr(mode, 0x20)});
}

TEST_F(Uart_cadence_test, change_mode_divides_the_clock_for_the_baud_rate)
{
  uart.change_mode(3, 9600);
  // 99648000 / 9600 = 10380, / 5 = 2076.
  std::vector<Register_access> expected = {wr(baud_divider, 4), wr(baud_generator, 2076), wr(mode, 0x20)};
  // Unlike `setup()`, a mode change neither resets nor enables the controller, so control is
  // absent here.
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_cadence_test, write_of_nothing_touches_no_register)
{
  EXPECT_EQ(uart.write("abc", 0, false), 0);
  // Even a blocking write must return before its first status poll when there is nothing to send.
  EXPECT_EQ(uart.write("abc", 0, true), 0);
  EXPECT_TRUE(regs.accesses.empty());
}

TEST_F(Uart_cadence_test, non_blocking_write_stops_at_a_full_fifo)
{
  // A byte that is sent costs two status reads, both without `tx_full`. In the second case the
  // four zeros therefore let 'x' and 'y' through, and the fifth read stops the write before 'z'. A
  // full FIFO ends the call on the first read that shows it.
  struct Case
  {
    const char* what;
    std::deque<unsigned> status_reads;
    int written;
    std::vector<Register_access> expected;
  };
  const Case cases[] = {
    {"full before the first byte", {tx_full}, 0, {rd(status, tx_full)}},
    {"full before the third byte",
     {0, 0, 0, 0, tx_full},
     2,
     {rd(status, 0, 2), wr(fifo, 'x'), rd(status, 0, 2), wr(fifo, 'y'), rd(status, tx_full)}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      regs.accesses.clear();
      regs.scripted[status] = c.status_reads;
      EXPECT_EQ(uart.write("xyz", 3, false), c.written);
      EXPECT_EQ(regs.accesses, c.expected);
    }
}

TEST_F(Uart_cadence_test, the_wait_for_space_ends_as_soon_as_the_fifo_drains)
{
  // Two full reads and one clear read precede the byte. 0xe9 is negative where char is signed, so
  // the expected value also shows that the byte reaches the FIFO register without sign extension.
  regs.scripted[status] = {tx_full, tx_full, 0};
  EXPECT_EQ(uart.write("\xe9", 1, true), 1);
  std::vector<Register_access> expected = {rd(status, tx_full, 2), rd(status, 0), wr(fifo, 0xe9)};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_cadence_test, a_fifo_that_never_drains_costs_3000001_status_reads_per_byte)
{
  // The wait is bounded and starts anew for each byte. When it runs out the byte is written anyway
  // and counted as written, so a stuck transmitter slows the caller down but does not hang it.
  regs.steady[status] = tx_full;
  EXPECT_EQ(uart.write("ab", 2, true), 2);
  std::vector<Register_access> expected = {rd(status, tx_full, 3000001), wr(fifo, 'a'),
                                           rd(status, tx_full, 3000001), wr(fifo, 'b')};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_cadence_test, get_char_with_an_empty_fifo_touches_neither_status_nor_fifo)
{
  // One look at the status decides: -1 reports that no character is waiting.
  regs.steady[status] = rx_empty;
  EXPECT_EQ(uart.get_char(false), -1);
  EXPECT_EQ(regs.accesses, std::vector<Register_access>{rd(status, rx_empty)});
}

TEST_F(Uart_cadence_test, blocking_get_char_polls_then_clears_the_trigger_and_reads_the_byte)
{
  regs.scripted[status] = {rx_empty, rx_empty, rx_empty, 0};
  regs.steady[fifo] = 'k';
  EXPECT_EQ(uart.get_char(true), 'k');
  std::vector<Register_access> expected = {rd(status, rx_empty, 3), rd(status, 0),
                                           wr(interrupt_status, 1), rd(fifo, 'k')};
  EXPECT_EQ(regs.accesses, expected);
}

TEST_F(Uart_cadence_test, the_remaining_operations_write_their_registers)
{
  // Nothing is scripted, so status reads as 0, `rx_empty` is clear and a character counts as
  // available. Switching the receive interrupt on or off makes the same trigger and clear writes
  // first; just the last value differs. `irq_ack()` clears a single bit, whereas these clear the
  // whole register.
  EXPECT_EQ(uart.char_avail(), 1);
  uart.irq_ack();
  EXPECT_TRUE(uart.enable_rx_irq(true));
  EXPECT_TRUE(uart.enable_rx_irq(false));
  uart.shutdown();
  std::vector<Register_access> expected = {
    rd(status, 0),
    wr(interrupt_status, 1),
    wr(rx_trigger, 1), wr(interrupt_status, 0xffffffff), wr(interrupt_enable, 1),
    wr(rx_trigger, 1), wr(interrupt_status, 0xffffffff), wr(interrupt_enable, 0),
    wr(control, 0x28),
  };
  EXPECT_EQ(regs.accesses, expected);
}

} // namespace cadence
