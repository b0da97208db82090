/*
 * Runs the AArch64 platform code on kernel info pages made for each test. `setup_kernel_config`
 * finds the kernel type in the feature strings, compares it with the exception level the loader
 * runs in and copies the identification registers into the page. The registers and the current
 * level come from `fake_hardware`, so they have to be set before the call. A kernel that cannot
 * run at the current level ends in `Rebooted`.
 */
#include <string>
#include <vector>

#include "ARCH-arm64/platform_arm.h"
#include "fake_hardware.h"
#include "handoff/vq_kernel_info.h"
#include "kip_image.h"
#include "loader_test.h"
#include "util/le_bytes.h"

namespace {

// The smallest concrete AArch64 platform.
struct Arm_board : Platform_arm
{
  void init() override {}
  void setup_memory_map() override {}
  Boot_modules* modules() override { return nullptr; }
  bool probe() override { return true; }
};

struct Platform_arm_test : Loader_test
{
  // A KIP page whose strings are `strings`, the version text first.
  vq_kernel_info_t* kip_with(std::vector<std::string> strings, unsigned i = 0)
  {
    // Writing the image fills the page anew, so anything a test stores in the page by hand has to
    // come after this call.
    Kip_image image;
    image.strings = std::move(strings);
    image.write(pages.page(i));
    return pages.kip(i);
  }

  Kip_pages pages{2};
  Arm_board board;
};

// The CurrentEL register holds the exception level in bits 3:2, so the levels read as 4, 8 and 12.
constexpr unsigned long long el1 = 1 << 2, el2 = 2 << 2, el3 = 3 << 2;

// The first string is the version and is skipped even if it reads arm:hyp; an empty version still
// takes up that place. The others must match in full, so neither arm:hyp2 nor arm:hy counts.
TEST_F(Platform_arm_test, the_kernel_type_comes_from_an_exact_arm_hyp_feature)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> strings;
    EL_Support expected;
  } cases[] = {
    {"among other features", {"Korvel 1", "arm:gic", "arm:hyp"}, EL_Support::EL2},
    {"first feature", {"Korvel 1", "arm:hyp", "utest_opts=...."}, EL_Support::EL2},
    {"the version text never counts", {"arm:hyp"}, EL_Support::EL1},
    {"behind an empty version", {"", "arm:hyp"}, EL_Support::EL2},
    {"a longer name does not match", {"Korvel 1", "arm:hyp2", "arm:hy"}, EL_Support::EL1},
    {"no features at all", {"Korvel 1"}, EL_Support::EL1},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // `board` is shared by the cases. Without this reset a result left over from the previous
      // case could pass for a new one.
      board.kernel_type = EL_Support::Unknown;
      board.detect_kernel_type(kip_with(c.strings));
      EXPECT_EQ(board.kernel_type, c.expected);
    }
}

TEST_F(Platform_arm_test, every_identification_register_reaches_its_kip_slot_and_the_gaps_keep_theirs)
{
  struct Slot
  {
    Id_register reg;
    unsigned offset;
  };
  const Slot slots[] = {
    {Id_register::midr, 0x1f8},         {Id_register::mpidr, 0x200},
    {Id_register::revidr, 0x208},       {Id_register::id_pfr0, 0x210},
    {Id_register::id_pfr1, 0x218},      {Id_register::id_dfr0, 0x228},
    {Id_register::id_afr0, 0x230},      {Id_register::id_mmfr0, 0x238},
    {Id_register::id_mmfr1, 0x240},     {Id_register::id_mmfr2, 0x248},
    {Id_register::id_mmfr3, 0x250},     {Id_register::id_isar0, 0x258},
    {Id_register::id_isar1, 0x260},     {Id_register::id_isar2, 0x268},
    {Id_register::id_isar3, 0x270},     {Id_register::id_isar4, 0x278},
    {Id_register::id_isar5, 0x280},     {Id_register::id_isar6, 0x288},
    {Id_register::id_aa64dfr0, 0x2a8},  {Id_register::id_aa64dfr1, 0x2b0},
    {Id_register::id_aa64isar0, 0x2b8}, {Id_register::id_aa64isar1, 0x2c0},
    {Id_register::id_aa64isar2, 0x2c8}, {Id_register::id_aa64mmfr0, 0x2d0},
    {Id_register::id_aa64mmfr1, 0x2d8}, {Id_register::id_aa64pfr0, 0x2e8},
    {Id_register::id_aa64pfr1, 0x2f0},
  };
  // The slots run from 0x1f8 to 0x2f0 in steps of 8, which makes 32 places: the 27 registers above
  // and these five. A copy that simply ran on without skipping would overwrite them or shift the
  // registers behind them.
  const unsigned gaps[] = {0x220, 0x290, 0x298, 0x2a0, 0x2e0};
  // Each register gets a value of its own, so swapped slots are noticed. The top bit is set as
  // well, so a copy of only the lower 32 bits would fail.
  for (unsigned i = 0; i < std::size(slots); ++i)
    fake_hardware.id_registers[slots[i].reg] = 0x8000000000000000ull | (0x0101010101ull * (i + 1));

  // Two nodes sharing one KIP get it written twice, with the same values.
  vq_kernel_info_t* kip = kip_with({"Korvel 1"});
  unsigned char* page = pages.page();
  // Stored after `kip_with`, which writes the page, and different for each gap, so that moved
  // values are noticed too.
  for (unsigned gap : gaps)
    store_le(page + gap, 0x1122334455667788ull + gap);

  for (int node = 0; node < 2; ++node)
    {
      board.setup_kernel_config(kip);
      for (unsigned i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(load_le<unsigned long long>(page + slots[i].offset), fake_hardware.id_registers[slots[i].reg])
          << "slot 0x" << std::hex << slots[i].offset;
      for (unsigned gap : gaps)
        EXPECT_EQ(load_le<unsigned long long>(page + gap), 0x1122334455667788ull + gap);
      // Nothing outside the block changes: the version text still follows.
      EXPECT_STREQ(reinterpret_cast<char*>(page + 16 * 0x30), "Korvel 1");
    }
  EXPECT_EQ(console(), "");
}

TEST_F(Platform_arm_test, an_el2_kernel_needs_the_loader_in_el2_or_el3)
{
  // Only one combination stops: a kernel that needs EL2 with the loader in EL1. A loader in a
  // higher level than the kernel needs is fine.
  struct Case
  {
    const char* what;
    std::vector<std::string> strings;
    unsigned long long current_el;
    bool stops;
  } cases[] = {
    {"EL2 kernel, loader in EL2", {"Korvel 1", "arm:hyp"}, el2, false},
    {"EL2 kernel, loader in EL3", {"Korvel 1", "arm:hyp"}, el3, false},
    {"EL1 kernel, loader in EL1", {"Korvel 1"}, el1, false},
    {"EL1 kernel, loader in EL2", {"Korvel 1"}, el2, false},
    {"EL2 kernel, loader in EL1", {"Korvel 1", "arm:hyp"}, el1, true},
    {"EL2 kernel without a version, loader in EL1", {"", "arm:hyp"}, el1, true},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      uart.output.clear();
      fake_hardware.current_el = c.current_el;
      // The test never calls `detect_kernel_type` itself. `setup_kernel_config` has to work the
      // type out again for each page, or the answer for the previous kernel would decide this
      // case.
      vq_kernel_info_t* kip = kip_with(c.strings);
      if (c.stops)
        {
          EXPECT_THROW(board.setup_kernel_config(kip), Rebooted);
          // Only the first line is compared, and the reboot text may follow it.
          EXPECT_EQ(console().rfind("Kernel requires EL2 (virtualization) but running in EL1.\r\n", 0), 0u)
            << console();
        }
      else
        {
          board.setup_kernel_config(kip);
          EXPECT_EQ(console(), "");
        }
    }
}

} // namespace
