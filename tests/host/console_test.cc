/*
 * Checks the loader's console output and its fatal exits against a simulated UART. Text sent
 * through qm_printf or console_write is compared with the bytes the device received, and key
 * presses are queued in `uart.keys`. Panics, failed assertions and exits surface as a thrown
 * Rebooted, so a test can go on to inspect what was printed before the reboot. set_console() picks
 * the device, and a null pointer stands for a loader without a console.
 */
#include <errno.h>
#include <stdio.h>

#include <string>

#include "console/console.h"
#include "console/fatal.h"
#include "host_libc_streams.h"
#include "loader_test.h"

// The loader's own printf, as the loader's sources see it in this build.
extern "C" int qm_printf(const char* format, ...);
extern "C" [[noreturn]] void qm_exit(int status);

using Console = Loader_test;

TEST_F(Console, line_feeds_become_carriage_return_and_line_feed)
{
  // Six characters, two of them line feeds, reach the device as 6 + 2 = 8 bytes.
  qm_printf("ab\ncd\n");
  EXPECT_EQ(console(), "ab\r\ncd\r\n");
  // One device write per byte, the carriage returns included.
  EXPECT_EQ(uart.write_calls, 8u);
}

TEST_F(Console, text_waits_for_a_line_end_or_a_full_buffer)
{
  qm_printf("no line end");
  EXPECT_EQ(uart.output, "");
  qm_printf(" yet\n");
  EXPECT_EQ(uart.output, "no line end yet\r\n");

  // The line end above emptied the buffer, so 255 characters leave it one short of full. The 'y'
  // printed next is the 256th, and the checks leave open whether the 'z' goes out with it.
  uart.output.clear();
  std::string block(255, 'x');
  qm_printf("%s", block.c_str());
  EXPECT_EQ(uart.output, "");
  // Once 256 bytes have accumulated they go out, line end or not.
  qm_printf("yz");
  EXPECT_GE(uart.output.size(), 256u);
  EXPECT_EQ(uart.output.substr(0, 256), block + "y");
}

TEST_F(Console, descriptors)
{
  // The result counts the caller's 3 bytes, not the 4 that reach the device. With a console,
  // descriptors 0 and 3 are refused; without one, even descriptor 0 reports success.
  struct Case
  {
    int fd;
    bool with_console;
    long result;
    const char* written;
  } cases[] = {
    {1, true, 3, "a\r\nb"}, {2, true, 3, "a\r\nb"}, {0, true, -1, ""},
    {3, true, -1, ""},      {0, false, 3, ""},      {1, false, 3, ""},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      set_console(c.with_console ? &uart : nullptr);
      // A successful call need not reset errno, so a value left by the previous case would fail
      // the check for 0.
      errno = 0;
      EXPECT_EQ(console_write(c.fd, "a\nb", 3), c.result) << "fd " << c.fd;
      EXPECT_EQ(uart.output, c.written) << "fd " << c.fd;
      EXPECT_EQ(errno, c.result < 0 ? EBADF : 0) << "fd " << c.fd;
    }
}

TEST_F(Console, without_console_output_is_discarded_as_if_written)
{
  set_console(nullptr);
  // The count is that of the formatted text "hello 42" and its line feed, 8 + 1 = 9, although
  // nothing is sent.
  EXPECT_EQ(qm_printf("hello %d\n", 42), 9);
  EXPECT_EQ(console_getchar(), -1);
  EXPECT_EQ(uart.output, "");
}

TEST_F(Console, getchar_polls_until_a_key_arrives)
{
  uart.keys = {'k'};
  EXPECT_EQ(console_getchar(), 'k');
}

static const char reboot_prompt[] = "\r\n\e[1mKey press reboots...\e[m\r\nRebooting.\r\n\r\n";

TEST_F(Console, panic_prints_the_message_and_the_reboot_prompt)
{
  uart.keys = {' '};
  EXPECT_THROW(panic("No KIP found!"), Rebooted);
  EXPECT_EQ(console(), std::string("No KIP found!\r\n") + reboot_prompt);
  EXPECT_TRUE(uart.keys.empty()) << "the prompt waits for one key";
}

TEST_F(Console, panic_formats_its_arguments)
{
  EXPECT_THROW(panic("Bogus '-modaddr 0x%lx' parameter\n", ~0ul), Rebooted);
  // panic adds a line feed even to a message that ends in one, hence two line ends before the
  // prompt's own.
  EXPECT_EQ(console(), std::string("Bogus '-modaddr 0xffffffffffffffff' parameter\r\n\r\n")
                         + reboot_prompt);
}

TEST_F(Console, assertion_failures)
{
  struct Case
  {
    const char* function;
    const char* shown;
  } cases[] = {
    {"void verbose_memset(long unsigned int, long unsigned int, vq_uint8_t)",
     "void verbose_memset(long unsigned int, long unsigned int, vq_uint8_t)"},
    {nullptr, "?function?"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      EXPECT_THROW(assert_fail("begin <= end", "server/src/startup.cc", 440, c.function), Rebooted);
      EXPECT_EQ(console(), std::string("server/src/startup.cc:440: ") + c.shown
                             + ": Assertion `begin <= end' failed.\r\nAssertion\r\n" + reboot_prompt);
    }
}

TEST_F(Console, exit_ignores_its_status)
{
  for (int status : {5, -100})
    {
      uart.output.clear();
      EXPECT_THROW(qm_exit(status), Rebooted);
      EXPECT_EQ(console(), reboot_prompt);
    }
}

TEST_F(Console, without_console_the_reboot_does_not_wait)
{
  set_console(nullptr);
  // The key still being queued afterwards proves that the prompt did not read it.
  uart.keys = {'k'};
  EXPECT_THROW(panic("gone"), Rebooted);
  EXPECT_EQ(uart.keys.size(), 1u);
}
