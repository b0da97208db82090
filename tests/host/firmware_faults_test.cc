/*
 * Runs the loader's firmware-facing steps against a fake UEFI firmware with one fault at a time. A
 * table entry names the step, the fault and, where needed, an earlier step that still sees the
 * firmware intact. The step condenses what it left behind into a string; if it ends in a reboot
 * instead, the first console line becomes the outcome. SetUp runs anew for each entry to keep
 * faults apart. Faults in the configuration tables need a step that calls entry(), because SetUp
 * has already run Efi::init on the intact ones.
 */
#include <memory>
#include <string>

#include "console/console.h"
#include "efi/efi.h"
#include "efi/uart_efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/firmware_guard.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/boards/platform_qemu_virt.h"
#include "preset_memory.h"
#include "region_text.h"

namespace {

// Every firmware call the loader makes, failing one at a time on a firmware that otherwise
// works: a small memory map, an ACPI 2.0 root pointer and two graphics modes, the second
// current. Each case ends in the outcome the firmware layer defines for it or in a stop with
// its message, never in a crash, a hang, or a step that carries on with wrong data.

constexpr unsigned long long rsdp_address = 0x7e000018;
// Differs from rsdp_address, so the root pointer in an outcome tells which table it came from.
constexpr unsigned long long acpi_10_address = 0x7e100000;
constexpr unsigned long long kernel_entry = 0x40080000;

// The free pages from 0x40000000 to 0x4000ffff and the boot services data right behind them show
// up as one RAM entry up to 0x40011fff. The modes are 640x480 and 800x600; the second is current,
// with 800 * 600 * 4 = 0x1d4c00 bytes of framebuffer.
void install_firmware()
{
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 0x10);
  fake_firmware->add_descriptor(EfiBootServicesData, 0x40010000, 2);
  fake_firmware->add_descriptor(EfiACPIReclaimMemory, 0x7e000000, 1);
  fake_firmware->configuration_tables = {
    {ACPI_20_TABLE_GUID, reinterpret_cast<void*>(rsdp_address)}};
  fake_firmware->install_tables();
  fake_firmware->graphics = std::make_unique<Fake_graphics>();
  Fake_graphics& gop = *fake_firmware->graphics;
  constexpr EFI_GRAPHICS_PIXEL_FORMAT bgr = PixelBlueGreenRedReserved8BitPerColor;
  for (UINT32 width : {640u, 800u})
    gop.modes.push_back({EFI_SUCCESS, mode_information(width, width * 3 / 4, bgr, width)});
  gop.set_current(1, 0x80000000, 800 * 600 * 4);
}

// Turns each UTF-16 unit into one char, which keeps just ASCII text intact.
std::string narrow(const std::u16string& text)
{
  return std::string(text.begin(), text.end());
}

// The loader's steps that call the firmware, each with what it leaves behind.

std::string ram_setup()
{
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  Efi::setup_memory();
  // RAM entries come first, then the regions, so the order of the expected lines matters.
  return entries(*mem_manager->ram) + entries(*mem_manager->regions);
}

std::string firmware_guard()
{
  Efi::guard_firmware_memory(*mem_manager->firmware);
  std::string text;
  for (const Firmware_guard::Range& r : *mem_manager->firmware)
    text += "[" + hex(r.begin) + "," + hex(r.end) + "] " + efi_memory_type_name(r.type) + "\n";
  return text;
}

std::string presetting()
{
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  preset_free_memory(0xff);
  // No table entry expects this text: both that use the step have to stop before it.
  return "preset";
}

// The board leaves the firmware right before it enters the kernel, which returns to the
// loader's reboot prompt on the host.
std::string hand_off()
{
  static Platform_qemu_virt board;
  try
    {
      board.boot_kernel(kernel_entry);
    }
  catch (const Rebooted&)
    {
      // With no entry recorded the kernel was not reached, so the reboot is a real stop and is
      // passed on. Otherwise it is the entered kernel coming back, which counts as success.
      if (fake_hardware.entries_called.empty())
        throw;
    }
  return "entered " + hex(fake_hardware.entries_called.at(0)) + " after "
         + std::to_string(fake_firmware->exit_calls) + " exit calls with key "
         + hex(fake_firmware->exit_key);
}

std::string entry()
{
  Efi::init(Efi::image_handle, Efi::system_table);
  set_console(nullptr);
  return "rsdp " + hex(Efi::rsdp) + ", " + narrow(fake_firmware->printed);
}

std::string ram_setup_after_entry()
{
  // Reads the root pointer again after the fault, since the one from SetUp stems from the intact
  // tables.
  entry();
  return ram_setup();
}

std::string graphics()
{
  // The working case stands before the failing ones in the table, so their zeros also show that no
  // framebuffer data is carried over from it.
  Efi::setup_gop();
  return "fb " + hex(Efi::fb_base) + " size " + hex(Efi::fb_size) + " "
         + std::to_string(Efi::mode_info.HorizontalResolution) + "x"
         + std::to_string(Efi::mode_info.VerticalResolution) + ", "
         + narrow(fake_firmware->printed);
}

std::string firmware_console()
{
  set_console(&uart_efi);
  // The count covers the 3 characters of the string, not what the firmware accepted: it stays 3
  // when the outputs fail.
  int written = qm_printf("ok\n");
  set_console(nullptr);
  return std::to_string(written) + " written, " + std::to_string(fake_firmware->outputs.size())
         + " shown";
}

struct Fault_case
{
  const char* what;
  std::string (*before)(); // a step that reads the firmware as it still is, or null
  void (*fault)();
  std::string (*step)();
  const char* outcome; // what the step left, or "stop: " and the stop's first line
};

// Faults that follow ram_setup catch a reader that relies on the map's layout from an earlier
// reading. The oversized map comes from three descriptors with a stride of 0x4000: 3 * 16384 =
// 49152 bytes. At the exit the key tells whether the map was read again: one change moves it from
// 4d4d to 4d4e and takes a second call, while three changes use up the retries.
const Fault_case fault_cases[] = {
  {"a working firmware: RAM and the ACPI tables with the root pointer's page", nullptr, [] {},
   ram_setup,
   "[40000000,40011fff] 6/0 .ram\n[7e000000,7e000fff] 7/0 .ACPI\n[7e000000,7e000fff] 5/3 .ACPI\n"},
  {"no memory map for the RAM setup", nullptr, [] { fake_firmware->memory_map_fails = true; },
   ram_setup, "stop: EFI: failed to get memory map"},
  {"no memory map for the firmware guard", nullptr, [] { fake_firmware->memory_map_fails = true; },
   firmware_guard, "stop: EFI: failed to get memory map"},
  {"no memory map for presetting", nullptr, [] { fake_firmware->memory_map_fails = true; },
   presetting, "stop: EFI: failed to get memory map"},
  {"no memory map at the exit", nullptr, [] { fake_firmware->memory_map_fails = true; },
   hand_off, "stop: EFI: failed to get memory map"},
  {"a second version of the descriptors after the RAM setup", ram_setup,
   [] { fake_firmware->descriptor_version = 2; }, firmware_guard,
   "stop: EFI: unexpected memory descriptor version: 0x2"},
  {"a second version of the descriptors at the exit", ram_setup,
   [] { fake_firmware->descriptor_version = 2; }, hand_off,
   "stop: EFI: unexpected memory descriptor version: 0x2"},
  {"descriptors cut short for presetting", ram_setup, [] { fake_firmware->descriptor_size = 32; },
   presetting, "stop: EFI: memory descriptor size 32 is below the 40 bytes of a descriptor"},
  {"a map grown and with a wider stride after the RAM setup", ram_setup,
   [] {
     // With a stride of 72 bytes, a reader that steps by the 40 bytes of a descriptor would land
     // inside entries. The added descriptor covers three pages up to 0x7f002fff, so the next gap
     // begins at 0x7f003000.
     fake_firmware->descriptor_size = 72;
     fake_firmware->add_descriptor(EfiRuntimeServicesData, 0x7f000000, 3);
   },
   firmware_guard,
   "[40010000,40011fff] EfiBootServicesData\n[7e000000,7e000fff] EfiACPIReclaimMemory\n"
   "[7f000000,7f002fff] EfiRuntimeServicesData\n[0,3fffffff] not in the firmware's memory map\n"
   "[40012000,7dffffff] not in the firmware's memory map\n"
   "[7e001000,7effffff] not in the firmware's memory map\n"
   "[7f003000,ffffffffffffffff] not in the firmware's memory map\n"},
  {"a map larger than the loader's storage for it", nullptr,
   [] { fake_firmware->descriptor_size = 0x4000; }, firmware_guard,
   "stop: EFI: the memory map needs 49152 bytes, more than the loader's 32768"},
  {"a working exit", ram_setup, [] {}, hand_off,
   "entered 40080000 after 1 exit calls with key 4d4d"},
  {"a map changed under the exit once is read again", ram_setup,
   [] { fake_firmware->map_changes_at_exit = 1; }, hand_off,
   "entered 40080000 after 2 exit calls with key 4d4e"},
  {"a map that keeps changing under the exit", ram_setup,
   [] { fake_firmware->map_changes_at_exit = 3; }, hand_off,
   "stop: EFI: ExitBootServices failed: 2"},
  {"an exit the firmware refuses for good", ram_setup,
   [] { fake_firmware->exit_status = EFI_DEVICE_ERROR; }, hand_off,
   "stop: EFI: ExitBootServices failed: 7"},
  {"only the ACPI 1.0 table", nullptr,
   [] {
     fake_firmware->configuration_tables = {
       {ACPI_TABLE_GUID, reinterpret_cast<void*>(acpi_10_address)}};
     // Has to follow a change of configuration_tables, as in install_firmware(), for the loader to
     // see it.
     fake_firmware->install_tables();
   },
   entry, "rsdp 7e100000, EFI Vq::Quillmark\n\r"},
  {"no configuration tables", nullptr,
   [] {
     fake_firmware->configuration_tables.clear();
     fake_firmware->install_tables();
   },
   entry, "rsdp 0, EFI Vq::Quillmark\n\rNo RSDP found in EFI system table\n\r"},
  {"no ACPI root pointer: RAM is set up without its page", nullptr,
   [] {
     fake_firmware->configuration_tables.clear();
     fake_firmware->install_tables();
   },
   ram_setup_after_entry, "[40000000,40011fff] 6/0 .ram\n[7e000000,7e000fff] 5/3 .ACPI\n"},
  {"a working graphics mode", nullptr, [] {}, graphics, "fb 80000000 size 1d4c00 800x600, "},
  {"QueryMode refusing the current mode", nullptr,
   [] { fake_firmware->graphics->modes[1].status = EFI_DEVICE_ERROR; }, graphics,
   "fb 0 size 0 0x0, EFI GOP: 1: Bad response from QueryMode: Device Error (7)\n"},
  {"QueryMode handing out no information", nullptr,
   [] { fake_firmware->graphics->no_information = true; }, graphics,
   "fb 0 size 0 0x0, EFI GOP: 0: QueryMode gave no mode information\n"
   "EFI GOP: 1: QueryMode gave no mode information\n"},
  {"a graphics protocol not started whose SetMode fails", nullptr,
   [] {
     // A protocol that is not started needs a successful SetMode before QueryMode answers. With
     // SetMode failing too, both modes stay unreadable.
     fake_firmware->graphics->started = false;
     fake_firmware->graphics->set_mode_status = EFI_DEVICE_ERROR;
   },
   graphics,
   "fb 0 size 0 0x0, EFI GOP: 0: Bad response from QueryMode: Not started (19)\n"
   "EFI GOP: 1: Bad response from QueryMode: Not started (19)\n"},
  {"no graphics protocol", nullptr, [] { fake_firmware->graphics.reset(); }, graphics,
   "fb 0 size 0 0x0, No Graphics\n"},
  {"a working firmware console", nullptr, [] {}, firmware_console, "3 written, 4 shown"},
  {"a firmware console that fails every output", nullptr,
   [] { fake_firmware->console_status = EFI_DEVICE_ERROR; }, firmware_console,
   "3 written, 0 shown"},
};

struct Firmware_faults : Loader_test
{
  void SetUp() override
  {
    Loader_test::SetUp();
    install_firmware();
    Efi::init(reinterpret_cast<EFI_HANDLE>(0x4711), &fake_firmware->system_table);
    // Set after Efi::init, so that stops print to the UART that console() reads. Both outputs are
    // cleared last, which keeps text from the setup out of the outcomes.
    set_console(&uart);
    fake_firmware->printed.clear();
    uart.output.clear();
  }
};

TEST_F(Firmware_faults, each_failing_call_ends_in_its_defined_outcome_or_a_clear_stop)
{
  for (const Fault_case& c : fault_cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      // Stands outside the try block, like the fault: a reboot here fails the test and is not
      // taken for an outcome.
      if (c.before)
        c.before();
      c.fault();
      std::string outcome;
      try
        {
          outcome = c.step();
        }
      catch (const Rebooted&)
        {
          std::string text = console();
          // Keeps the first line, without the reboot prompt behind it.
          outcome = "stop: " + text.substr(0, text.find("\r\n"));
          // A stop leaves the processor to the firmware as it was, and the kernel unentered.
          EXPECT_FALSE(fake_hardware.interrupts_masked);
          EXPECT_FALSE(fake_hardware.caches_and_mmu_off);
          EXPECT_TRUE(fake_hardware.entries_called.empty());
        }
      EXPECT_EQ(outcome, c.outcome);
    }
}

} // namespace
