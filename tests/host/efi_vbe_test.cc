/*
 * Checks Efi::fill_vbe, which reserves a record in free RAM, describes the framebuffer in it in
 * VBE form and points the boot info at it. The fixture builds a small simulated RAM, fills it with
 * a marker byte and sets the static mode fields of Efi; a test then varies the input, calls
 * fill_vbe and reads the record back with little-endian loads. Controller fields come first in the
 * record, mode fields follow after Vbe_layout::controller_size. The region lists and the Efi
 * fields keep their state between calls, so table-driven tests run SetUp again for every case.
 */
#include <string.h>

#include <string>

#include "efi/efi.h"
#include "efi/vbe_layout.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/mbi.h"
#include "region_text.h"
#include "sim_machine.h"
#include "util/le_bytes.h"

namespace {

// Nonzero, so that a field written as 0 can be told from one that was not written.
constexpr unsigned char untouched = 0xee;
// The lowest free page: the first page of RAM is taken.
constexpr unsigned long long vbe_record = sim_ram + 0x1000;

EFI_PIXEL_BITMASK masks(UINT32 red, UINT32 green, UINT32 blue)
{
  EFI_PIXEL_BITMASK m{};
  m.RedMask = red;
  m.GreenMask = green;
  m.BlueMask = blue;
  return m;
}

// RAM with its first page taken, every byte `untouched`; a graphics mode known.
struct Efi_vbe : Loader_test
{
  void SetUp() override
  {
    Loader_test::SetUp();
    uart.output.clear();
    // The lists must start afresh, or the .vbe entry of an earlier case would still hold the page
    // at vbe_record.
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    // Region ends are inclusive: 0xffff closes the 0x10000 bytes that the simulated machine has.
    mem_manager->ram->add(Region(sim_ram, sim_ram + 0xffff, ram_region_name, Ram));
    mem_manager->regions->add(Region(sim_ram, sim_ram + 0xfff, ".mbi_rt", Root, 7));
    memset(machine.at(sim_ram), untouched, machine.ram_size());
    memset(&mbi, 0, sizeof mbi);
    set_mode(PixelBlueGreenRedReserved8BitPerColor, {});
    Efi::fb_base = 0x5c000000;
    Efi::fb_size = 800 * 600 * 4;
  }

  // The format as the firmware stores it: any 32-bit value, not only the ones the enum names.
  void set_mode(UINT32 format, EFI_PIXEL_BITMASK bits)
  {
    Efi::mode_info = {};
    Efi::mode_info.HorizontalResolution = 800;
    Efi::mode_info.VerticalResolution = 600;
    static_assert(sizeof Efi::mode_info.PixelFormat == sizeof format, "a 32-bit field");
    // Copies the bytes because converting a value outside an enum's range with a cast is undefined
    // in C++ when the enum has no fixed underlying type.
    memcpy(&Efi::mode_info.PixelFormat, &format, sizeof format);
    Efi::mode_info.PixelInformation = bits;
    // Wider than the 800 visible pixels, so that a pitch taken from the wrong field shows: 832 * 4
    // is 3328, while 800 * 4 is 3200.
    Efi::mode_info.PixelsPerScanLine = 832;
  }

  unsigned long long controller(unsigned offset, unsigned width) { return field(vbe_record, offset, width); }
  unsigned long long mode(unsigned offset, unsigned width)
  {
    return field(vbe_record + Vbe_layout::controller_size, offset, width);
  }
  // Any width other than 1 or 2 loads 8 bytes, so callers must pass 1, 2 or 8.
  unsigned long long field(unsigned long long at, unsigned offset, unsigned width)
  {
    const unsigned char* p = machine.at(at + offset);
    return width == 1 ? load_le<unsigned char>(p)
           : width == 2 ? load_le<unsigned short>(p)
                        : load_le<unsigned long long>(p);
  }

  // The colour fields as "red size/position green ... blue ...".
  std::string colours()
  {
    using namespace Vbe_mode_field;
    char text[64];
    // Every value is a single byte, so the longest text is six three-digit numbers and five
    // separators, 23 characters.
    snprintf(text, sizeof text, "%llu/%llu %llu/%llu %llu/%llu", mode(red_mask_size, 1),
             mode(red_field_position, 1), mode(green_mask_size, 1), mode(green_field_position, 1),
             mode(blue_mask_size, 1), mode(blue_field_position, 1));
    return text;
  }

  // The bytes of the record other than the written fields, all still `untouched`.
  bool only_fields_written(bool pixel_fields)
  {
    using namespace Vbe_mode_field;
    // Pairs of offset and width in bytes, counted from the start of the whole record.
    static const unsigned always[][2] = {
      {Vbe_controller_field::total_memory, 2}, {Vbe_layout::controller_size + phys_base, 8},
      {Vbe_layout::controller_size + x_resolution, 2}, {Vbe_layout::controller_size + y_resolution, 2}};
    // The last pair takes the colour bytes as one run of six from red_mask_size on, which relies
    // on the size and position fields lying next to each other.
    static const unsigned pixel[][2] = {
      {Vbe_layout::controller_size + bytes_per_scan_line, 2},
      {Vbe_layout::controller_size + bits_per_pixel, 1},
      {Vbe_layout::controller_size + red_mask_size, 6}};
    // Permitted fields are copied from the actual record into the expected one, so the comparison
    // can fail only at a byte outside them. A wrong value inside a permitted field passes here and
    // needs its own check.
    std::string expected(Vbe_layout::size, static_cast<char>(untouched));
    std::string actual(reinterpret_cast<const char*>(machine.at(vbe_record)), Vbe_layout::size);
    for (const auto& f : always)
      expected.replace(f[0], f[1], actual, f[0], f[1]);
    if (pixel_fields)
      for (const auto& f : pixel)
        expected.replace(f[0], f[1], actual, f[0], f[1]);
    return actual == expected;
  }

  Sim_machine machine{0x10000};
  vqutil_vqmod_info mbi;
};

TEST_F(Efi_vbe, the_record_is_reserved_described_in_the_mbi_and_flagged)
{
  // A flag that is already set must survive: 0x1 becomes 0x801.
  mbi.flags = 0x1;
  EXPECT_EQ(Efi::fill_vbe(&mbi), &mbi);
  EXPECT_EQ(entries(*mem_manager->regions),
            "[40000000,40000fff] 4/7 .mbi_rt\n"
            "[40001000,400012ff] 4/6 .vbe\n");
  EXPECT_FALSE(mem_manager->regions->begin()[1].kip_flag());
  EXPECT_EQ(mbi.vbe_controller_info, vbe_record);
  EXPECT_EQ(mbi.vbe_mode_info, vbe_record + 0x200);
  EXPECT_EQ(mbi.flags, 0x801u);

  using namespace Vbe_mode_field;
  EXPECT_EQ(mode(phys_base, 8), 0x5c000000u);
  EXPECT_EQ(mode(x_resolution, 2), 800u);
  EXPECT_EQ(mode(y_resolution, 2), 600u);
  EXPECT_EQ(mode(bytes_per_scan_line, 2), 832u * 4);
  EXPECT_EQ(mode(bits_per_pixel, 1), 32u);
  // 800 * 600 * 4 is 1920000 bytes, about 29.3 units of 64 KiB, rounded up to 30.
  EXPECT_EQ(controller(Vbe_controller_field::total_memory, 2), 30u);
  EXPECT_TRUE(only_fields_written(true));
  EXPECT_EQ(console(), "");
}

TEST_F(Efi_vbe, colour_fields_follow_the_pixel_format)
{
  // A size is the number of bits in the mask and a position its lowest set bit: 0x07e0 covers bits
  // 5 to 10 and gives 6/5. An empty mask gives 0/0. The masks 1, 2 and 4 contradict the two fixed
  // formats on purpose, as masks count only for PixelBitMask.
  struct Case
  {
    const char* what;
    EFI_GRAPHICS_PIXEL_FORMAT format;
    EFI_PIXEL_BITMASK bits;
    const char* colours;
  } cases[] = {
    {"red-green-blue", PixelRedGreenBlueReserved8BitPerColor, masks(1, 2, 4), "8/0 8/8 8/16"},
    {"blue-green-red", PixelBlueGreenRedReserved8BitPerColor, masks(1, 2, 4), "8/16 8/8 8/0"},
    {"masks of blue-green-red", PixelBitMask, masks(0x00ff0000, 0x0000ff00, 0x000000ff),
     "8/16 8/8 8/0"},
    {"masks of 5-6-5", PixelBitMask, masks(0xf800, 0x07e0, 0x001f), "5/11 6/5 5/0"},
    {"an empty and a top mask", PixelBitMask, masks(0, 0x80000000, 0xffffffff), "0/0 1/31 32/0"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      // Must follow SetUp, which puts the blue-green-red default back.
      set_mode(c.format, c.bits);
      Efi::fill_vbe(&mbi);
      EXPECT_EQ(colours(), c.colours);
      EXPECT_EQ(mbi.flags, 0x800u);
      EXPECT_TRUE(only_fields_written(true));
    }
}

TEST_F(Efi_vbe, a_blit_only_or_unknown_format_gets_the_addresses_but_no_pixel_layout_or_flag)
{
  for (UINT32 format : {UINT32{PixelBltOnly}, UINT32{PixelFormatMax}, 0x61363636u})
    {
      SCOPED_TRACE(format);
      SetUp();
      set_mode(format, masks(0xff, 0xff00, 0xff0000));
      EXPECT_EQ(Efi::fill_vbe(&mbi), &mbi);
      EXPECT_EQ(mbi.vbe_controller_info, vbe_record);
      EXPECT_EQ(mbi.vbe_mode_info, vbe_record + 0x200);
      // The flag stays clear although both addresses are filled in, so whoever goes by the flag
      // does not rely on a pixel layout that was not written.
      EXPECT_EQ(mbi.flags, 0u);
      EXPECT_EQ(mode(Vbe_mode_field::x_resolution, 2), 800u);
      EXPECT_EQ(controller(Vbe_controller_field::total_memory, 2), 30u);
      EXPECT_TRUE(only_fields_written(false));
    }
}

TEST_F(Efi_vbe, sizes_and_lengths_are_cut_to_their_fields)
{
  // The field counts 64 KiB units, rounded up, so one byte more than 126 units gives 127. For
  // 0xffff0001, adding 0xffff gives 0x100000000, which is 0 in 32 bits.
  struct Case
  {
    unsigned fb_size;
    unsigned long long total;
  } cases[] = {
    {126 * 0x10000 + 1, 127},
    {0x10000, 1},
    {1, 1},
    {0xffff0001, 0}, // the rounding wraps in 32 bits
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.fb_size);
      SetUp();
      Efi::fb_size = c.fb_size;
      Efi::fill_vbe(&mbi);
      EXPECT_EQ(controller(Vbe_controller_field::total_memory, 2), c.total);
    }

  SetUp();
  Efi::fb_base = 0x123456789abc0000;
  // The fields keep the low 16 bits: 0x10320 becomes 0x320 and 0x20258 becomes 0x258. The scan
  // line itself would fit, but 0x4001 * 4 is 0x10004 and is stored as 4.
  Efi::mode_info.HorizontalResolution = 0x10320;
  Efi::mode_info.VerticalResolution = 0x20258;
  Efi::mode_info.PixelsPerScanLine = 0x4001;
  Efi::fill_vbe(&mbi);
  using namespace Vbe_mode_field;
  EXPECT_EQ(mode(phys_base, 8), 0x123456789abc0000u);
  EXPECT_EQ(mode(x_resolution, 2), 0x320u);
  EXPECT_EQ(mode(y_resolution, 2), 0x258u);
  EXPECT_EQ(mode(bytes_per_scan_line, 2), 0x4u);
}

TEST_F(Efi_vbe, without_a_graphics_mode_the_mbi_is_handed_on_unchanged)
{
  // A size of 0 alone means that there is no graphics mode; the mode info from SetUp is still
  // filled in.
  Efi::fb_size = 0;
  mbi.flags = 0x4;
  EXPECT_EQ(Efi::fill_vbe(&mbi), &mbi);
  EXPECT_EQ(mbi.flags, 0x4u);
  EXPECT_EQ(mbi.vbe_controller_info, 0u);
  EXPECT_EQ(mbi.vbe_mode_info, 0u);
  EXPECT_EQ(entries(*mem_manager->regions), "[40000000,40000fff] 4/7 .mbi_rt\n");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.at(vbe_record)), Vbe_layout::size),
            std::string(Vbe_layout::size, static_cast<char>(untouched)));
  EXPECT_EQ(console(), "");
}

TEST_F(Efi_vbe, without_room_for_the_record_it_says_so_and_hands_the_mbi_on_unchanged)
{
  // Together with .mbi_rt this leaves only the last 0x100 bytes of RAM free, less than the 0x300
  // the record takes.
  mem_manager->regions->add(Region(sim_ram + 0x1000, sim_ram + 0xfeff, ".x", Kern));
  EXPECT_EQ(Efi::fill_vbe(&mbi), &mbi);
  EXPECT_EQ(console(), "EFI: Unable to reserve region to hold VBE config.\r\n");
  EXPECT_EQ(mbi.flags, 0u);
  EXPECT_EQ(mbi.vbe_controller_info, 0u);
  EXPECT_EQ(mbi.vbe_mode_info, 0u);
  EXPECT_EQ(mem_manager->regions->end() - mem_manager->regions->begin(), 2);
}

} // namespace
