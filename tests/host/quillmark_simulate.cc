// quillmark-simulate: a dry run of a bootable file. The loader's own start-up runs on the host's
// simulated machine (the fakes the host tests use) over the boot image the file carries, with
// the memory map a qemu-virt firmware gives, and prints the transcript, which ends with the
// final regions, and how start-up ended.
//
//   quillmark-simulate IMAGE.efi [--ram MIB]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "fake_firmware.h"
#include "file_io.h"
#include "host_libc_streams.h"
#include "image_info_record.h"
#include "loader_state.h"
#include "modules/boot_image.h"
#include "payload.h"
#include "pe_file.h"
#include "recording_uart.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_platform.h"

namespace {

constexpr unsigned long long page = 0x1000;

// The payload as the file carries it, and where the loader's image puts it (image base 0).
struct Image_payload
{
  Payload payload;
  Image_info_values info;
};

Image_payload read_payload(const std::string& path)
{
  std::vector<unsigned char> file = read_file(path);
  Image_payload out;
  out.info = read_image_info(file.data() + find_image_info(file));
  if (!out.info.stamp)
    throw std::runtime_error("a loader without a boot image (its image-info record was never filled in)");
  Pe_file pe(file);
  std::uint64_t size = pe.section_bytes_from(out.info.payload_start);
  std::size_t offset = pe.offset_of(out.info.payload_start, size);
  out.payload.bytes.assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + size));
  out.payload.mod_header_offset = out.info.mod_header_offset - out.info.payload_start;
  return out;
}

int simulate(const std::string& path, unsigned long long ram_mib)
{
  Image_payload image = read_payload(path);
  unsigned long long ram_size = ram_mib << 20;
  Sim_machine machine(ram_size);
  Recording_uart console;
  Test_platform platform;
  reset_loader_state(&console, &platform);
  // RAM as the board learns it: from the firmware's memory map.
  platform.on_setup_memory_map = Efi::setup_memory;
  // The memory map EDK2 gives on qemu-virt, as offsets from the top of RAM seen in a boot with
  // 512 MiB: its own memory in two holes near the top, its ACPI tables at the first hole's
  // start and the loader's image right below them, allocated from the top down.
  unsigned long long top = Sim_machine::ram_base + ram_size;
  unsigned long long acpi = top - 0x3bd0000, firmware = acpi + 0x10000, free_again = top - 0x38d0000;
  unsigned long long upper_hole = top - 0x400000, upper_free = top - 0x20000;
  unsigned long long image_size = image.info.payload_start + image.payload.bytes.size();
  unsigned long long image_pages = (image_size + page - 1) / page;
  if (ram_size < 0x8000000)
    throw std::runtime_error("the firmware needs at least 128 MiB of RAM");
  if (image_pages * page > acpi - Sim_machine::ram_base)
    throw std::runtime_error("the image does not fit below the firmware's memory; give more --ram");
  unsigned long long base = acpi - image_pages * page;
  std::memcpy(machine.at(base + image.info.payload_start), image.payload.bytes.data(), image.payload.bytes.size());
  install_image_info(image.payload, base, image.info.loader_end, base + image.info.payload_start);
  auto pages = [](unsigned long long from, unsigned long long to) { return (to - from) / page; };
  fake_firmware->memory_map = {
    memory_descriptor(EfiConventionalMemory, Sim_machine::ram_base, pages(Sim_machine::ram_base, base)),
    memory_descriptor(EfiLoaderCode, base, image_pages),
    memory_descriptor(EfiACPIReclaimMemory, acpi, pages(acpi, firmware)),
    memory_descriptor(EfiRuntimeServicesData, firmware, pages(firmware, free_again)),
    memory_descriptor(EfiConventionalMemory, free_again, pages(free_again, upper_hole)),
    memory_descriptor(EfiRuntimeServicesCode, upper_hole, pages(upper_hole, upper_free)),
    memory_descriptor(EfiConventionalMemory, upper_free, pages(upper_free, top)),
  };

  std::string ending = "start-up returned";
  init_modules_infos();
  try
    {
      startup(loader_cmdline());
    }
  catch (const Kernel_entered& k)
    {
      char text[64];
      std::snprintf(text, sizeof text, "entered the kernel at %llx", k.entry);
      ending = text;
    }
  catch (const Rebooted&)
    {
      ending = "rebooted";
    }
  fflush(loader_stdout());
  std::fwrite(console.output.data(), 1, console.output.size(), stdout);
  std::printf("--- %s\n", ending.c_str());
  release_loader_state();
  return ending.rfind("entered", 0) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
  std::string image;
  unsigned long long ram_mib = 512;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i)
    if (std::strcmp(argv[i], "--ram") == 0 && i + 1 < argc)
      ram_mib = std::strtoull(argv[++i], nullptr, 0);
    else if (image.empty() && argv[i][0] != '-')
      image = argv[i];
    else
      usable = false;
  if (!usable || image.empty() || ram_mib == 0)
    {
      std::fprintf(stderr, "usage: quillmark-simulate IMAGE.efi [--ram MIB]\n");
      return 2;
    }
  try
    {
      return simulate(image, ram_mib);
    }
  catch (const std::exception& e)
    {
      std::fprintf(stderr, "quillmark-simulate: %s\n", e.what());
      return 1;
    }
}
