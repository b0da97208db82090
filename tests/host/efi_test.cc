/*
 * Checks that Efi::init records the firmware's handle and system table, picks the ACPI root
 * pointer and takes the console, and that Uart_efi turns byte I/O into firmware calls. The tests
 * run on a fake firmware that logs text and serves queued keys. Efi keeps its results in static
 * members, so every test calls Efi::init to point them at its own fake; tables a test lists must
 * be installed before that call.
 */
#include <string>
#include <vector>

#include "console/console.h"
#include "efi/efi.h"
#include "efi/uart_efi.h"
#include "fake_firmware.h"
#include "loader_test.h"

extern "C" int qm_printf(const char* format, ...);

namespace {

EFI_GUID acpi_20 = ACPI_20_TABLE_GUID;
EFI_GUID acpi_10 = ACPI_TABLE_GUID;
EFI_GUID smbios = SMBIOS_TABLE_GUID;

// Only the addresses matter: init hands one of them on as the root pointer, and nothing here fills
// in the contents.
char table_20[8], table_10[8], table_smbios[8];

using Efi_init = Loader_test;

TEST_F(Efi_init, records_the_firmware_prints_the_banner_and_takes_the_console)
{
  EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(0x1234);
  Efi::init(handle, &fake_firmware->system_table);

  EXPECT_EQ(fake_firmware->initialize_calls, 1u);
  EXPECT_EQ(fake_firmware->initialized_handle, handle);
  EXPECT_EQ(fake_firmware->initialized_table, &fake_firmware->system_table);
  EXPECT_EQ(Efi::image_handle, handle);
  EXPECT_EQ(Efi::system_table, &fake_firmware->system_table);
  // With position 0, rfind can match only at the start, so this is a prefix check that lets more
  // text follow the banner.
  EXPECT_EQ(fake_firmware->printed.rfind(u"EFI Vq::Quillmark\n\r", 0), 0u);
  EXPECT_EQ(get_console(), &uart_efi);
}

TEST_F(Efi_init, the_acpi_root_pointer_comes_from_the_newest_table_listed)
{
  // In the first case the 2.0 table comes last, so a search that stopped at the first ACPI entry
  // would yield table_10 and fail.
  struct Case
  {
    const char* what;
    std::vector<EFI_CONFIGURATION_TABLE> tables;
    void* rsdp;
  } cases[] = {
    {"both tables", {{smbios, table_smbios}, {acpi_10, table_10}, {acpi_20, table_20}}, table_20},
    {"only ACPI 1.0", {{acpi_10, table_10}, {smbios, table_smbios}}, table_10},
    {"only ACPI 2.0", {{acpi_20, table_20}}, table_20},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      reset_fake_firmware();
      fake_firmware->configuration_tables = c.tables;
      fake_firmware->install_tables();
      Efi::init(nullptr, &fake_firmware->system_table);
      EXPECT_EQ(Efi::rsdp, reinterpret_cast<unsigned long long>(c.rsdp));
      EXPECT_EQ(fake_firmware->printed, u"EFI Vq::Quillmark\n\r");
    }
}

TEST_F(Efi_init, without_an_acpi_table_the_pointer_is_0_and_the_firmware_console_says_so)
{
  fake_firmware->configuration_tables = {{smbios, table_smbios}};
  fake_firmware->install_tables();
  // A stale nonzero value, so that the 0 expected below must have been written by init.
  Efi::rsdp = 0x1000;
  Efi::init(nullptr, &fake_firmware->system_table);
  EXPECT_EQ(Efi::rsdp, 0u);
  EXPECT_EQ(fake_firmware->printed, u"EFI Vq::Quillmark\n\rNo RSDP found in EFI system table\n\r");
  EXPECT_EQ(console(), "");
}

// A console on the fake firmware, with a fresh read-ahead each test.
struct Uart_efi_test : Loader_test
{
  void SetUp() override
  {
    Loader_test::SetUp();
    Efi::init(nullptr, &fake_firmware->system_table);
    // Drops whatever init sent, so that the tests can compare outputs exactly.
    fake_firmware->outputs.clear();
  }

  void press(char16_t c, UINT16 scan = 0) { fake_firmware->keys.push_back({scan, c}); }

  Uart_efi efi_uart;
};

TEST_F(Uart_efi_test, write_outputs_one_string_per_byte_and_reports_every_byte)
{
  // Byte 0xe9 must be widened as unsigned to U+00E9; a sign-extended char would give 0xffe9. The
  // newline gets no carriage return at this level.
  EXPECT_EQ(efi_uart.write("a\n\xe9", 3, false), 3);
  std::vector<std::u16string> expected = {u"a", u"\n", u"\u00e9"};
  EXPECT_EQ(fake_firmware->outputs, expected);
}

TEST_F(Uart_efi_test, console_output_reaches_the_firmware_with_carriage_returns)
{
  qm_printf("ok\n");
  std::vector<std::u16string> expected = {u"o", u"k", u"\r", u"\n"};
  EXPECT_EQ(fake_firmware->outputs, expected);
}

TEST_F(Uart_efi_test, get_char_skips_scan_code_only_keys)
{
  struct Case
  {
    const char* what;
    std::vector<EFI_INPUT_KEY> keys;
    int result;
    // One read per skipped key, plus one that finds a character or an empty queue: two scan codes
    // before '\r' take 3 reads, a lone scan code takes 2.
    unsigned reads;
  } cases[] = {
    {"no key", {}, -1, 1},
    {"a character", {{0, u'y'}}, 'y', 1},
    {"scan codes first", {{0x17, 0}, {0x01, 0}, {0, u'\r'}}, '\r', 3},
    {"only scan codes", {{0x17, 0}}, -1, 2},
    {"a character beyond 8 bits", {{0, u'\u20ac'}}, 0x20ac, 1},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      fake_firmware->key_reads = 0;
      fake_firmware->keys.assign(c.keys.begin(), c.keys.end());
      EXPECT_EQ(efi_uart.get_char(false), c.result);
      EXPECT_EQ(fake_firmware->key_reads, c.reads);
    }
}

TEST_F(Uart_efi_test, a_key_found_by_char_avail_is_kept_for_get_char)
{
  press(u'q');
  press(u'r');
  EXPECT_EQ(efi_uart.char_avail(), 1);
  EXPECT_EQ(efi_uart.char_avail(), 1);
  // The second char_avail answers from the key already held, which get_char then returns before it
  // reads the next one.
  EXPECT_EQ(fake_firmware->key_reads, 1u);
  EXPECT_EQ(efi_uart.get_char(false), 'q');
  EXPECT_EQ(efi_uart.get_char(true), 'r');
  EXPECT_EQ(efi_uart.char_avail(), 0);
}

TEST_F(Uart_efi_test, the_device_operations_do_nothing_but_report)
{
  EXPECT_TRUE(efi_uart.setup(nullptr));
  EXPECT_TRUE(efi_uart.change_mode(3, 115200));
  EXPECT_FALSE(efi_uart.enable_rx_irq(true));
  efi_uart.shutdown();
  efi_uart.irq_ack();
  EXPECT_TRUE(fake_firmware->outputs.empty());
  EXPECT_EQ(fake_firmware->key_reads, 0u);
}

} // namespace
