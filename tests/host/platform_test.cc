/*
 * Checks how a platform is chosen from a list and what the default platform methods do.
 * `select_platform` walks the list, probes each entry and calls `init` on the first one that
 * accepts, which becomes `current_platform`. The tests clear that pointer first, so a result can
 * only come from the walk. The later tests call the defaults of `Platform_arm` and watch their
 * effects in `fake_hardware`.
 */
#include <string.h>

#include "fake_hardware.h"
#include "loader_test.h"
#include "platform/platform.h"

using Platform_selection = Loader_test;

TEST_F(Platform_selection, skips_null_entries_and_initialises_the_first_accepting_candidate_once)
{
  current_platform = nullptr;
  Test_platform refusing, second, third;
  refusing.accepts = false;
  Platform* list[] = {nullptr, &refusing, &second, &third};

  // The second argument points one past the last entry.
  select_platform(list, list + 4);

  EXPECT_EQ(current_platform, &second);
  EXPECT_EQ(refusing.probe_calls, 1u);
  EXPECT_EQ(refusing.init_calls, 0u);
  EXPECT_EQ(second.probe_calls, 1u);
  EXPECT_EQ(second.init_calls, 1u);
  // The walk ends at the first match, so later candidates are not even probed.
  EXPECT_EQ(third.probe_calls, 0u);
  EXPECT_EQ(third.init_calls, 0u);
}

TEST_F(Platform_selection, an_empty_or_refusing_list_chooses_none)
{
  current_platform = nullptr;
  select_platform();
  EXPECT_EQ(current_platform, nullptr);

  Test_platform refusing;
  refusing.accepts = false;
  fake_hardware.platform_list = {&refusing};
  select_platform();
  EXPECT_EQ(current_platform, nullptr);
}

TEST_F(Platform_selection, the_link_time_list_is_walked)
{
  current_platform = nullptr;
  Test_platform board;
  fake_hardware.platform_list = {nullptr, &board};
  select_platform();
  EXPECT_EQ(current_platform, &board);
}

TEST_F(Platform_selection, reboot_ends_in_the_platform_reset_or_a_halt)
{
  EXPECT_THROW(platform_reboot(), Rebooted);

  // Brings back the reboot of `Platform_arm`, so `platform_reboot` reaches the halt instead of the
  // exception that the test platform throws.
  struct Spinning_board : Test_platform
  {
    void reboot() override { Platform_arm::reboot(); }
  } spinning;
  current_platform = &spinning;
  EXPECT_THROW(platform_reboot(), Halted);
}

TEST_F(Platform_selection, defaults_translate_addresses_unchanged)
{
  struct Default_board : Test_platform
  {
  } board;
  Platform& p = board;
  EXPECT_EQ(p.to_phys(0x1234), 0x1234u);
  EXPECT_EQ(p.to_virt(0xdeadbeef000), 0xdeadbeef000u);
  EXPECT_EQ(p.num_nodes(), 1u);
  EXPECT_EQ(p.first_node(), 0u);
  EXPECT_EQ(p.current_node(), 0u);
}

TEST_F(Platform_selection, default_kernel_options_store_the_cpu_boot_entry_bytewise)
{
  // The field starts at 0x2c, which is not a multiple of 8, and holds the address with its lowest
  // byte first. The 0xaa fill shows that the bytes on either side, 0x2b and 0x34, stay untouched.
  unsigned char record[192];
  struct Case
  {
    unsigned long long entry;
    unsigned char bytes[8];
  } cases[] = {
    {0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x1122334455667788ull, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
  };
  for (const Case& c : cases)
    {
      memset(record, 0xaa, sizeof record);
      fake_hardware.cpu_boot_entry = c.entry;
      unsigned barriers = fake_hardware.barriers;
      // Naming the class calls this version directly, whatever the test platform overrides.
      platform.Platform_arm::setup_kernel_options(reinterpret_cast<Kernel_options*>(record));
      EXPECT_EQ(memcmp(record + 0x2c, c.bytes, 8), 0);
      EXPECT_EQ(record[0x2b], 0xaa);
      EXPECT_EQ(record[0x34], 0xaa);
      // Exactly one barrier is issued per call, even for an entry of 0.
      EXPECT_EQ(fake_hardware.barriers, barriers + 1);
    }
}

TEST_F(Platform_selection, the_default_kernel_entry_falls_back_to_the_reboot_prompt)
{
  // The fake entry point returns, which a real kernel does not do; the default then goes to the
  // reboot prompt.
  EXPECT_THROW(platform.Platform_arm::boot_kernel(0x200000), Rebooted);
  ASSERT_EQ(fake_hardware.entries_called.size(), 1u);
  EXPECT_EQ(fake_hardware.entries_called[0], 0x200000u);
}
