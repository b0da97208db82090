#include "fake_firmware.h"

#include <string.h>

#include <memory>
#include <stdexcept>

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
  fake_firmware->outputs.push_back(s);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI read_key_stroke(SIMPLE_INPUT_INTERFACE*, EFI_INPUT_KEY* key)
{
  ++fake_firmware->key_reads;
  if (fake_firmware->keys.empty())
    return EFI_NOT_READY;
  *key = fake_firmware->keys.front();
  fake_firmware->keys.pop_front();
  return EFI_SUCCESS;
}

Fake_firmware::Fake_firmware()
{
  con_out.OutputString = output_string;
  con_in.ReadKeyStroke = read_key_stroke;
  install_tables();
}

void Fake_firmware::install_tables()
{
  system_table.ConOut = &con_out;
  system_table.ConIn = &con_in;
  system_table.NumberOfTableEntries = configuration_tables.size();
  system_table.ConfigurationTable = configuration_tables.data();
}

void reset_fake_firmware()
{
  static std::unique_ptr<Fake_firmware> current;
  current = std::make_unique<Fake_firmware>();
  fake_firmware = current.get();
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

UINTN Print(const CHAR16* format, ...)
{
  std::u16string s;
  for (const CHAR16* p = format; *p; ++p)
    {
      // The loader's texts so far carry no directives; a fake that expanded none would lie.
      if (*p == u'%')
        throw std::logic_error("the fake Print does not format");
      s += static_cast<char16_t>(*p);
    }
  fake_firmware->printed += s;
  return s.size();
}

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

EFI_MEMORY_DESCRIPTOR* LibMemoryMap(UINTN* entries, UINTN* map_key, UINTN* descriptor_size,
                                    UINT32* descriptor_version)
{
  Fake_firmware& fw = *fake_firmware;
  if (fw.memory_map_fails)
    return nullptr;
  if (fw.descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR))
    throw std::logic_error("a descriptor size below the structure's");
  // Padding between descriptors is garbage on real firmware.
  fw.memory_map_buffer.assign(fw.memory_map.size() * fw.descriptor_size + 1, 0xa5);
  for (size_t i = 0; i < fw.memory_map.size(); ++i)
    memcpy(fw.memory_map_buffer.data() + i * fw.descriptor_size, &fw.memory_map[i],
           sizeof fw.memory_map[i]);
  *entries = fw.memory_map.size();
  *map_key = 0x4d4d;
  *descriptor_size = fw.descriptor_size;
  *descriptor_version = fw.descriptor_version;
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(fw.memory_map_buffer.data());
}
}
