/*
 * Checks how the ARM platform enters the boot area of the other CPUs, as the fake hardware reports
 * it, into the regions list.
 */
#include <string>

#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "region_text.h"

namespace {

class Cpu_boot_area : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    init_regions_list();
    mem_manager->regions->add(Region(0x40000000, 0x4001ffff, ".quillmark", Boot));
  }
};

TEST_F(Cpu_boot_area, without_an_area_nothing_is_reserved)
{
  // The qualified name runs Platform_arm's own version, whatever a derived platform defines.
  platform.Platform_arm::reserve_cpu_boot();
  EXPECT_EQ(ranges(*mem_manager->regions), "[40000000,4001ffff]");
  EXPECT_EQ(console(), "");
}

TEST_F(Cpu_boot_area, the_area_enters_the_regions_list_even_where_it_overlaps)
{
  // The end is exclusive: 0x40012000 gives a region whose last byte is 0x40011fff.
  fake_hardware.cpu_boot_start = 0x40010000;
  fake_hardware.cpu_boot_end = 0x40012000;
  platform.Platform_arm::reserve_cpu_boot();
  mem_manager->regions->dump();
  EXPECT_EQ(console(), "Regions of list 'regions'\r\n"
                       "    [ 40000000,  4001ffff] {    20000} Boot   quillmark\r\n"
                       "    [ 40010000,  40011fff] {     2000} Root   cpu_boot\r\n");
  // The area stands in front of the entry it overlaps, although dump() prints the lower address
  // first.
  const Region& area = *mem_manager->regions->begin();
  EXPECT_EQ(area.subtype(), 0);
  EXPECT_FALSE(area.kip_flag());
}

TEST_F(Cpu_boot_area, an_empty_area_is_a_failed_check)
{
  fake_hardware.cpu_boot_start = 0x40010000;
  // Equal bounds make the size 0, which the assertion rejects.
  fake_hardware.cpu_boot_end = 0x40010000;
  EXPECT_THROW(platform.Platform_arm::reserve_cpu_boot(), Rebooted);
  EXPECT_NE(assertion_line(console()).find("Assertion `size > 0' failed."), std::string::npos);
}

} // namespace
