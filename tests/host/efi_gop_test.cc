/*
 * Checks how Efi::setup_gop() finds the graphics mode in use and records its information and frame
 * buffer. A test describes the firmware's modes with add_mode(), marks one as current, runs the
 * setup and then compares Efi::mode_info, Efi::fb_base and Efi::fb_size as well as the text
 * printed by the firmware. The fake also logs the calls it gets, which shows the order in which
 * modes are queried or set.
 */
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "fake_firmware.h"
#include "loader_test.h"

namespace {

// A `pixels_per_line` of 0 stands for a scan line without padding, as long as the mode is wide.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode(UINT32 width, UINT32 height, UINT32 pixels_per_line = 0)
{
  return mode_information(width, height, PixelBlueGreenRedReserved8BitPerColor,
                          pixels_per_line ? pixels_per_line : width);
}

struct Efi_gop : Loader_test
{
  // The protocol exists only once a test asks for it here; a test that never does runs on firmware
  // without graphics.
  Fake_graphics& graphics()
  {
    if (!fake_firmware->graphics)
      fake_firmware->graphics = std::make_unique<Fake_graphics>();
    return *fake_firmware->graphics;
  }

  void add_mode(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info, EFI_STATUS status = EFI_SUCCESS)
  {
    graphics().modes.push_back({status, info});
  }

  // Needs a preceding graphics() or add_mode(), since it does not create the protocol itself.
  std::vector<std::string> calls() const { return fake_firmware->graphics->calls; }
};

bool same(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& a, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& b)
{
  // Comparing all bytes works because the structure holds only 32-bit fields and so has no
  // padding.
  return !memcmp(&a, &b, sizeof a);
}

TEST_F(Efi_gop, without_the_protocol_there_is_no_graphics_mode)
{
  Efi::setup_gop();
  EXPECT_EQ(fake_firmware->printed, u"No Graphics\n");
  EXPECT_EQ(Efi::fb_size, 0u);
  EXPECT_EQ(Efi::fb_base, 0u);
  EXPECT_TRUE(same(Efi::mode_info, {}));
}

TEST_F(Efi_gop, the_mode_whose_information_equals_the_current_one_is_kept)
{
  // In the last case both modes are 800 by 600, so only the scan line length of 832 tells them
  // apart.
  struct Case
  {
    const char* what;
    std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes;
    UINT32 current;
  } cases[] = {
    {"the first of three", {mode(800, 600), mode(640, 480), mode(1024, 768)}, 0},
    {"the last of three", {mode(640, 480), mode(1024, 768), mode(800, 600)}, 2},
    {"one differing only in its scan line", {mode(800, 600), mode(800, 600, 832)}, 1},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // A fresh setup for each case keeps add_mode() from appending to the modes of the previous
      // one.
      SetUp();
      for (const auto& m : c.modes)
        add_mode(m);
      graphics().set_current(c.current, 0x5c000000, 1920000);
      Efi::setup_gop();
      EXPECT_TRUE(same(Efi::mode_info, c.modes[c.current]));
      EXPECT_EQ(Efi::fb_base, 0x5c000000u);
      EXPECT_EQ(Efi::fb_size, 1920000u);
      EXPECT_EQ(calls().size(), c.modes.size()) << "every mode is examined";
      EXPECT_EQ(fake_firmware->printed, u"");
    }
}

TEST_F(Efi_gop, the_frame_buffer_size_keeps_its_low_32_bits)
{
  add_mode(mode(800, 600));
  // The size 0x100002000 needs 33 bits and is cut to 0x2000, while the base keeps its upper bits.
  graphics().set_current(0, 0x123456789000, 0x100002000);
  Efi::setup_gop();
  EXPECT_EQ(Efi::fb_base, 0x123456789000u);
  EXPECT_EQ(Efi::fb_size, 0x2000u);
}

TEST_F(Efi_gop, a_firmware_not_started_gets_the_current_mode_set_once_and_is_asked_again)
{
  add_mode(mode(640, 480));
  add_mode(mode(800, 600));
  add_mode(mode(1024, 768));
  graphics().set_current(1, 0x5c000000, 0x200000);
  graphics().started = false;
  Efi::setup_gop();
  // Q is a query and S a set, each with its mode number. The first query is refused, mode 1 is set
  // because it is the current one, and the walk then starts over at mode 0.
  std::vector<std::string> expected = {"Q0", "S1", "Q0", "Q1", "Q2"};
  EXPECT_EQ(calls(), expected);
  EXPECT_TRUE(same(Efi::mode_info, mode(800, 600)));
  EXPECT_EQ(fake_firmware->printed, u"");
}

TEST_F(Efi_gop, a_refused_mode_is_reported_and_the_others_are_still_examined)
{
  add_mode(mode(640, 480), EFI_UNSUPPORTED);
  add_mode(mode(800, 600));
  add_mode(mode(1024, 768), EFI_DEVICE_ERROR);
  graphics().set_current(1, 0x5c000000, 0x200000);
  Efi::setup_gop();
  // The number in parentheses is the status without its error bit. Mode 1, between the two refused
  // ones, is still found.
  EXPECT_EQ(fake_firmware->printed,
            u"EFI GOP: 0: Bad response from QueryMode: Unsupported (3)\n"
            u"EFI GOP: 2: Bad response from QueryMode: Device Error (7)\n");
  std::vector<std::string> expected = {"Q0", "Q1", "Q2"};
  EXPECT_EQ(calls(), expected);
  EXPECT_TRUE(same(Efi::mode_info, mode(800, 600)));
  EXPECT_EQ(Efi::fb_size, 0x200000u);
}

TEST_F(Efi_gop, a_mode_count_of_0_or_negative_as_a_signed_number_lists_no_mode)
{
  // As signed numbers the last two counts are -2147483648 and -1. A mode is present in each round,
  // so only the count keeps it from being queried.
  for (UINT32 max_mode : {0u, 0x80000000u, 0xffffffffu})
    {
      SCOPED_TRACE(max_mode);
      SetUp();
      add_mode(mode(800, 600));
      graphics().set_current(0, 0x5c000000, 0x200000);
      graphics().mode.MaxMode = max_mode;
      Efi::setup_gop();
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(Efi::fb_size, 0u);
      EXPECT_EQ(fake_firmware->printed, u"");
    }
}

// Each firmware answer that gives the loader nothing to use: it reports it, keeps no mode and
// goes on, without a frame buffer.
TEST_F(Efi_gop, a_firmware_that_fails_a_call_leaves_no_mode_and_the_loader_goes_on)
{
  struct Case
  {
    const char* what;
    // Applied to a firmware that is otherwise set up to work, so each case differs from a good one
    // only by its fault.
    void (*fault)(Fake_graphics&);
    std::u16string printed;
  } cases[] = {
    {"SetMode fails on a firmware not started",
     [](Fake_graphics& g) {
       // The failed SetMode is not reported itself; what gets printed is the "Not started" of the
       // query after it.
       g.started = false;
       g.set_mode_status = EFI_DEVICE_ERROR;
     },
     u"EFI GOP: 0: Bad response from QueryMode: Not started (19)\n"},
    {"no current mode record", [](Fake_graphics& g) { g.protocol.Mode = nullptr; }, u"EFI GOP: no current mode\n"},
    {"no current mode information", [](Fake_graphics& g) { g.mode.Info = nullptr; }, u"EFI GOP: no current mode\n"},
    {"QueryMode succeeds without information", [](Fake_graphics& g) { g.no_information = true; },
     u"EFI GOP: 0: QueryMode gave no mode information\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      add_mode(mode(800, 600));
      graphics().set_current(0, 0x5c000000, 0x200000);
      c.fault(graphics());
      Efi::setup_gop();
      EXPECT_EQ(fake_firmware->printed, c.printed);
      EXPECT_EQ(Efi::fb_base, 0u);
      EXPECT_EQ(Efi::fb_size, 0u);
    }
}

} // namespace
