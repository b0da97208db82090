#include <string>

#include "console.h"
#include "fake_hardware.h"
#include "loader_test.h"
#include "platform/platform.h"
#include "startup.h"

#include "build_stamp.h"

namespace {

class Startup : public Loader_test
{
protected:
  // Runs start-up to wherever it ends and returns the console transcript.
  std::string run(const char* cmdline)
  {
    try
      {
        startup(cmdline);
      }
    catch (const Rebooted&)
      {
      }
    catch (const Halted&)
      {
        halted = true;
      }
    return console();
  }

  bool halted = false;
};

const std::string banner = std::string("\r\nVq Quillmarker\r\n") + build_line + "\r\n";

TEST_F(Startup, prints_the_banner_and_offers_internal_modules)
{
  for (const char* cmdline : {static_cast<const char*>(nullptr), "", "-modaddr 0x2000000"})
    {
      uart.output.clear();
      platform.internal_module_calls = 0;
      EXPECT_EQ(run(cmdline).rfind(banner, 0), 0u) << (cmdline ? cmdline : "null");
      EXPECT_EQ(platform.internal_module_calls, 1u);
      EXPECT_EQ(kernel_options_flags, 0u);
    }
}

TEST_F(Startup, build_line_has_number_date_and_compiler)
{
  std::string line = build_line;
  EXPECT_EQ(line.rfind("  Build: #", 0), 0u);
  EXPECT_NE(line.find(", "), std::string::npos);
}

TEST_F(Startup, without_platform_it_halts_after_one_message)
{
  current_platform = nullptr;
  EXPECT_EQ(run("-wait"), "No platform found, hangup.");
  EXPECT_TRUE(halted);
}

TEST_F(Startup, noserial_silences_the_console_and_tells_the_kernel)
{
  EXPECT_EQ(run("-noserial"), "");
  EXPECT_EQ(get_console(), nullptr);
  EXPECT_EQ(kernel_options_flags, 4u);
}

TEST_F(Startup, wait_options)
{
  const std::string waiting =
    "\r\nVq Quillmarker is waiting for key input to continue...\r\n    ...going on.\r\n";
  struct Case
  {
    const char* cmdline;
    std::string begins_with;
    size_t keys_left;
  } cases[] = {
    {"-wait", waiting + banner, 0},
    {"quiet -waitlonger", waiting + banner, 0},
    {"x-wait", banner, 1},
    {"x-wait\t-wait", waiting + banner, 0},
    {"-noserial -wait", "", 1},
    {"-wait -noserial", "", 1},
  };
  for (const Case& c : cases)
    {
      set_console(&uart);
      uart.output.clear();
      uart.keys = {'k'};
      std::string transcript = run(c.cmdline);
      EXPECT_EQ(transcript.substr(0, c.begins_with.size()), c.begins_with) << c.cmdline;
      // A reboot prompt, if the run ends in one, takes the key when the wait did not.
      if (c.keys_left == 0 || get_console() == nullptr)
        {
          EXPECT_EQ(uart.keys.size(), c.keys_left) << c.cmdline;
        }
    }
}

} // namespace
