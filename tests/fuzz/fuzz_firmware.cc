// The firmware's tables through the host fakes: the configuration tables (the ACPI root
// pointer), the memory map (descriptor size, version, count and every descriptor field) into
// the RAM and regions lists, and the graphics modes into the video record for the root task.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "efi/efi.h"
#include "fake_firmware.h"
#include "fuzz_loader.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/mbi.h"

namespace {

constexpr unsigned max_tables = 4;
constexpr unsigned max_descriptors = 64;
constexpr unsigned max_modes = 8;
constexpr unsigned conventional_slots = 8;

template <typename T>
T consume(FuzzedDataProvider& in)
{
  T value{};
  in.ConsumeData(&value, sizeof value);
  return value;
}

// Each table is one of the two ACPI root pointers or another vendor's, at a fuzzed address.
void configuration_tables(FuzzedDataProvider& in, Fake_firmware& fw)
{
  const EFI_GUID guids[] = {ACPI_20_TABLE_GUID, ACPI_TABLE_GUID, consume<EFI_GUID>(in)};
  unsigned count = in.ConsumeIntegralInRange<unsigned>(0, max_tables);
  for (unsigned i = 0; i < count; ++i)
    {
      EFI_CONFIGURATION_TABLE t{};
      t.VendorGuid = guids[in.ConsumeIntegralInRange<unsigned>(0, 2)];
      t.VendorTable = reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>());
      fw.configuration_tables.push_back(t);
    }
  fw.install_tables();
}

void memory_map(FuzzedDataProvider& in, Fake_firmware& fw)
{
  fw.descriptor_size = in.ConsumeIntegralInRange<UINTN>(0, 128);
  fw.descriptor_version = in.ConsumeBool() ? 1 : in.ConsumeIntegral<UINT32>();
  // The descriptors in one piece, as many as `consume` would take one by one: those the input
  // runs out for are zero.
  fw.memory_map.resize(in.ConsumeIntegralInRange<unsigned>(0, max_descriptors));
  if (!fw.memory_map.empty())
    in.ConsumeData(fw.memory_map.data(), fw.memory_map.size() * sizeof(EFI_MEMORY_DESCRIPTOR));
}

// Nothing looks at the console's text: dropped, not kept as a string per character.
EFI_STATUS EFIAPI discard_output(SIMPLE_TEXT_OUTPUT_INTERFACE*, CHAR16*) { return EFI_SUCCESS; }

const EFI_STATUS mode_statuses[] = {EFI_SUCCESS, EFI_UNSUPPORTED, EFI_DEVICE_ERROR};

// The modes, the current one among them, and a MaxMode that may claim more than there are.
void graphics(FuzzedDataProvider& in, Fake_firmware& fw)
{
  if (!in.ConsumeBool())
    return;
  fw.graphics = std::make_unique<Fake_graphics>();
  Fake_graphics& g = *fw.graphics;
  unsigned count = in.ConsumeIntegralInRange<unsigned>(1, max_modes);
  for (unsigned i = 0; i < count; ++i)
    g.modes.push_back({mode_statuses[in.ConsumeIntegralInRange<unsigned>(0, 2)],
                       consume<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>(in)});
  g.set_current(in.ConsumeIntegralInRange<UINT32>(0, count - 1), in.ConsumeIntegral<UINT64>(),
                in.ConsumeIntegral<UINT64>());
  g.mode.MaxMode = in.ConsumeIntegralInRange<UINT32>(0, count + 2);
  g.started = in.ConsumeBool();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Fuzz_loader& loader = Fuzz_loader::get();
  FuzzedDataProvider in(data, size);
  loader.run([&] {
    Fake_firmware& fw = *fake_firmware;
    fw.con_out.OutputString = discard_output;
    // The key that the reboot prompt of a refusal waits for.
    fw.keys.push_back(EFI_INPUT_KEY{0, u'\r'});
    configuration_tables(in, fw);
    memory_map(in, fw);
    graphics(in, fw);

    Efi::init(reinterpret_cast<EFI_HANDLE>(0x1000), &fw.system_table);
    // The firmware's console would take the loader's text a character at a time, for nobody to
    // read: as in the other targets, it is formatted and dropped.
    set_console(nullptr);
    Region conventional[conventional_slots];
    Efi::conventional_memory(conventional, conventional_slots);
    init_ram_list(Region_list::no_limit);
    Efi::setup_memory();
    Efi::setup_gop();

    // The video record goes to simulated RAM, the only RAM the host has.
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    mem_manager->ram->add(loader.ram.region());
    alignas(8) unsigned char mbi[Mbi_field::size] = {};
    loader.ram.step({}, true, [&] { Efi::fill_vbe(reinterpret_cast<vqutil_vqmod_info*>(mbi)); });
  });
  return 0;
}
