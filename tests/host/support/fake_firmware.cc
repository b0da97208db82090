/*
 * Plays the UEFI firmware and its support library for loader code that runs on the host. The
 * constructor hooks static callbacks into the service tables; these and the library functions keep
 * their state in the object behind `fake_firmware`, so `reset_fake_firmware` has to run before any
 * of them. `InitializeLib` then publishes the tables through `ST`, `BS` and `RT`, which are null
 * until that call. From there a test steers the answers through the object's fields and reads back
 * what was recorded.
 */
#include "fake_firmware.h"

#include <algorithm>
#include <optional>

#include <stdarg.h>
#include <string.h>

#include <stdexcept>

#include "fake_hardware.h"

// Null until the first reset. It then points at storage that each later reset reuses, so the
// address stays the same while everything inside is replaced.
Fake_firmware* fake_firmware;

// The library's globals, which InitializeLib sets.
extern "C" {
EFI_SYSTEM_TABLE* ST;
EFI_BOOT_SERVICES* BS;
EFI_RUNTIME_SERVICES* RT;
}

static EFI_STATUS EFIAPI output_string(SIMPLE_TEXT_OUTPUT_INTERFACE*, CHAR16* text)
{
  std::u16string s;
  for (const CHAR16* p = text; *p; ++p)
    s += static_cast<char16_t>(*p);
  // A failing console drops the text: it is neither recorded in `outputs` nor passed to
  // `on_output`.
  if (EFI_ERROR(fake_firmware->console_status))
    return fake_firmware->console_status;
  fake_firmware->outputs.push_back(s);
  if (fake_firmware->on_output)
    fake_firmware->on_output(s);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI read_key_stroke(SIMPLE_INPUT_INTERFACE*, EFI_INPUT_KEY* key)
{
  // Counts polls, not keys: a call that answers EFI_NOT_READY counts too.
  ++fake_firmware->key_reads;
  if (fake_firmware->keys.empty() && fake_firmware->key_always_pressed)
    {
      *key = fake_firmware->pressed_key;
      return EFI_SUCCESS;
    }
  if (fake_firmware->keys.empty())
    return EFI_NOT_READY;
  *key = fake_firmware->keys.front();
  fake_firmware->keys.pop_front();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI exit_boot_services(EFI_HANDLE handle, UINTN map_key)
{
  Fake_firmware& fw = *fake_firmware;
  ++fw.exit_calls;
  fw.exit_handle = handle;
  fw.exit_key = map_key;
  // Has to be taken before the key is checked, so that refused calls record it as well. Each call
  // overwrites the result of the one before.
  fw.cpu_changed_before_exit = fake_hardware.interrupts_masked || fake_hardware.caches_and_mmu_off
                               || !fake_hardware.entries_called.empty();
  // As the firmware does: a key of an older map is refused, and so is the current one when
  // the map changes under the call.
  if (map_key != fw.map_key)
    return EFI_INVALID_PARAMETER;
  // With one change pending and the key at 0x4d4d, the first call is refused and moves the key to
  // 0x4d4e. A retry with 0x4d4d fails at the check above and uses up no further change; only a
  // retry with 0x4d4e gets `exit_status`.
  if (fw.map_changes_at_exit)
    {
      --fw.map_changes_at_exit;
      ++fw.map_key;
      return EFI_INVALID_PARAMETER;
    }
  return fw.exit_status;
}

// Answers as firmware does: the size it needs when the caller's buffer is too small, else the
// map with garbage in the padding between descriptors; a descriptor size below the structure's
// cuts each descriptor short.
static EFI_STATUS EFIAPI get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                        UINTN* descriptor_size, UINT32* descriptor_version)
{
  Fake_firmware& fw = *fake_firmware;
  if (fw.memory_map_fails)
    return EFI_DEVICE_ERROR;
  UINTN needed = fw.memory_map.size() * fw.descriptor_size;
  // Saved before `*map_size` is overwritten, since the same variable carries the buffer size in
  // and the needed size out. Three descriptors of 48 bytes need 144; a caller that offers 100 gets
  // 144 back, with the descriptor size but no map key.
  UINTN offered = *map_size;
  *map_size = needed;
  *descriptor_size = fw.descriptor_size;
  *descriptor_version = fw.descriptor_version;
  if (offered < needed)
    return EFI_BUFFER_TOO_SMALL;
  unsigned char* out = reinterpret_cast<unsigned char*>(map);
  // The structure has 40 bytes, so at the default stride of 48 the last 8 of each slot keep 0xa5.
  // A caller that steps by `sizeof` instead of the reported size runs into them.
  memset(out, 0xa5, needed);
  for (size_t i = 0; i < fw.memory_map.size(); ++i)
    memcpy(out + i * fw.descriptor_size, &fw.memory_map[i],
           std::min<size_t>(sizeof fw.memory_map[i], fw.descriptor_size));
  *map_key = fw.map_key;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI handle_protocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface)
{
  Fake_firmware& fw = *fake_firmware;
  EFI_GUID loaded_image = LOADED_IMAGE_PROTOCOL;
  // The handle is compared with the one `InitializeLib` recorded, so that call has to come first.
  // The caller gets a pointer to the live `loaded_image`, and later changes by the test show
  // through it.
  if (fw.no_loaded_image || handle != fw.initialized_handle
      || memcmp(protocol, &loaded_image, sizeof loaded_image))
    return EFI_UNSUPPORTED;
  *interface = &fw.loaded_image;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI reset_system(EFI_RESET_TYPE type, EFI_STATUS, UINTN, CHAR16*)
{
  // Since the call returns, the loader's code behind a reset runs on and may add further entries.
  fake_firmware->resets.push_back(type);
  return EFI_SUCCESS;
}

Fake_firmware::Fake_firmware()
{
  con_out.OutputString = output_string;
  con_in.ReadKeyStroke = read_key_stroke;
  boot_services.ExitBootServices = exit_boot_services;
  boot_services.HandleProtocol = handle_protocol;
  boot_services.GetMemoryMap = get_memory_map;
  runtime_services.ResetSystem = reset_system;
  install_tables();
}

// Stores the vector's address and length, not the vector. After entries are added to
// `configuration_tables` this must be called again: the count would be stale, and the pointer too
// if the vector moved.
void Fake_firmware::install_tables()
{
  system_table.ConOut = &con_out;
  system_table.ConIn = &con_in;
  system_table.BootServices = &boot_services;
  system_table.RuntimeServices = &runtime_services;
  system_table.NumberOfTableEntries = configuration_tables.size();
  system_table.ConfigurationTable = configuration_tables.data();
}

void Fake_firmware::add_descriptor(UINT32 type, unsigned long long start, unsigned long long pages)
{
  memory_map.push_back(memory_descriptor(type, start, pages));
}

void Fake_firmware::set_loaded_image(unsigned long long base, unsigned long long size)
{
  loaded_image.ImageBase = reinterpret_cast<void*>(base);
  loaded_image.ImageSize = size;
}

void reset_fake_firmware()
{
  // In place: an empty firmware takes no allocation, which the fuzz targets pay for every run.
  static std::optional<Fake_firmware> current;
  // Destroys the old firmware before it builds the new one in the same place, so pointers into its
  // vectors, graphics or TPM are dead from here on. The library globals are cleared below because
  // they may still refer to the previous run's tables.
  current.emplace();
  fake_firmware = &*current;
  ST = nullptr;
  BS = nullptr;
  RT = nullptr;
}

EFI_MEMORY_DESCRIPTOR memory_descriptor(UINT32 type, unsigned long long start, unsigned long long pages)
{
  EFI_MEMORY_DESCRIPTOR d{};
  d.Type = type;
  d.PhysicalStart = start;
  d.NumberOfPages = pages;
  return d;
}

extern "C" {
VOID InitializeLib(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table)
{
  ++fake_firmware->initialize_calls;
  fake_firmware->initialized_handle = image_handle;
  fake_firmware->initialized_table = system_table;
  ST = system_table;
  BS = system_table->BootServices;
  RT = system_table->RuntimeServices;
}

// The directives the loader uses: %d (32 bits, as the library reads it without a size) and %s
// (UTF-16). Any other would be printed wrongly here, so it stops the test.
UINTN Print(const CHAR16* format, ...)
{
  // Formatted straight onto what was printed before, without a string of its own for each call.
  std::u16string& printed = fake_firmware->printed;
  // Marks where this call's text begins, both for cutting it off again on an error and for handing
  // `on_output` this part alone.
  const std::size_t start = printed.size();
  va_list args;
  va_start(args, format);
  for (const CHAR16* p = format; *p; ++p)
    {
      if (*p != u'%')
        {
          printed += static_cast<char16_t>(*p);
          continue;
        }
      // A lone `%` at the end of the format makes this step land on the terminator, which takes
      // the default branch and throws instead of reading past the string.
      switch (*++p)
        {
        case u'd':
          for (char c : std::to_string(va_arg(args, INT32)))
            printed += static_cast<char16_t>(c);
          break;
        case u's':
          for (const CHAR16* t = va_arg(args, CHAR16*); *t; ++t)
            printed += static_cast<char16_t>(*t);
          break;
        default:
          va_end(args);
          // Removes what this call has already appended, so a rejected format leaves `printed` as
          // it was.
          printed.resize(start);
          throw std::logic_error("the fake Print knows only %d and %s");
        }
    }
  va_end(args);
  if (fake_firmware->on_output)
    fake_firmware->on_output(printed.substr(start));
  return printed.size() - start;
}

// The library's texts for the statuses the tests use.
VOID StatusToString(CHAR16* buffer, EFI_STATUS status)
{
  // The function is not told the buffer's size. The longest text here, "Invalid Parameter", takes
  // 17 characters and the terminator, so the caller must provide at least 18.
  const char16_t* text = status == EFI_UNSUPPORTED           ? u"Unsupported"
                         : status == EFI_DEVICE_ERROR        ? u"Device Error"
                         : status == EFI_INVALID_PARAMETER   ? u"Invalid Parameter"
                         : status == EFI_NOT_STARTED         ? u"Not started"
                                                             : nullptr;
  if (!text)
    throw std::logic_error("the fake StatusToString does not know this status");
  for (; *text; ++text)
    *buffer++ = *text;
  *buffer = 0;
}

// A protocol is found only while the test has set its object. Otherwise `*interface` keeps its
// value, and the caller has to go by the status. The object stays owned by `fake_firmware`.
EFI_STATUS LibLocateProtocol(EFI_GUID* guid, VOID** interface)
{
  EFI_GUID gop = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  EFI_GUID tcg2 = QM_EFI_TCG2_PROTOCOL_GUID;
  if (!memcmp(guid, &gop, sizeof gop) && fake_firmware->graphics)
    *interface = &fake_firmware->graphics->protocol;
  else if (!memcmp(guid, &tcg2, sizeof tcg2) && fake_firmware->tpm)
    *interface = &fake_firmware->tpm->protocol;
  else
    return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

// Searches through `ST`, so it needs `InitializeLib` first. If a GUID is listed twice, the first
// entry wins.
EFI_STATUS LibGetSystemConfigurationTable(EFI_GUID* guid, VOID** table)
{
  for (UINTN i = 0; i < ST->NumberOfTableEntries; ++i)
    if (!memcmp(&ST->ConfigurationTable[i].VendorGuid, guid, sizeof *guid))
      {
        *table = ST->ConfigurationTable[i].VendorTable;
        return EFI_SUCCESS;
      }
  return EFI_NOT_FOUND;
}

}
