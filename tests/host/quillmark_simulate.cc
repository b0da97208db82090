// quillmark-simulate: a dry run of a bootable file. The loader's own start-up runs on the host's
// simulated machine (the fakes the host tests use) over the boot image the file carries, with
// the board's own platform code, the memory map and console device its firmware gives, and
// prints the transcript from the board's UART, how start-up ended and the decoded hand-off.
//
//   quillmark-simulate IMAGE.efi --board BOARD [--ram MIB]
//                      [--map FILE.svg --map-tool QUILLMARK-MAP [--title TEXT]]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "file_io.h"
#include "host_libc_streams.h"
#include "image_info_record.h"
#include "loader_state.h"
#include "modules/boot_image.h"
#include "payload.h"
#include "pe_file.h"
#include "platform/boards/platform_qemu_virt.h"
#include "platform/boards/platform_zynqmp.h"
#include "recording_uart.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "simulate/handoff_report.h"
#include "simulate/simulated_board.h"
#include "startup.h"
#include "test_platform.h"

extern char** environ;

namespace {

constexpr unsigned long long page = 0x1000;
constexpr unsigned long long mib = 1ull << 20;

// A command line the simulation cannot take: status 2.
struct Usage_error : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// The payload as the file carries it, and where the loader's image puts it (image base 0).
struct Image_payload
{
  Payload payload;
  Image_info_values info;
  // The bytes the firmware places: the loader and its payload, in whole pages.
  unsigned long long pages() const { return (info.payload_start + payload.bytes.size() + page - 1) / page; }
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

// One range of the firmware's memory map, by its end, from where the previous one ended.
struct Map_range
{
  UINT32 type;
  unsigned long long end;
};

void set_memory_map(unsigned long long begin, const std::vector<Map_range>& ranges)
{
  for (const Map_range& r : ranges)
    {
      fake_firmware->add_descriptor(r.type, begin, (r.end - begin) / page);
      begin = r.end;
    }
}

// Where a board's firmware put the loader's image and its ACPI root pointer.
struct Firmware_layout
{
  unsigned long long image_base;
  unsigned long long rsdp;
};

// How a simulated start-up went.
struct Run
{
  std::string transcript;
  std::string ending;
  bool entered = false;
};

// What the simulation knows of a board's machine and firmware.
struct Board_model
{
  const char* name;
  unsigned long long ram_base;
  unsigned long long default_ram_mib;
  // The board UART's transmit register, whose writes are the transcript.
  unsigned long long uart_tx;
  // Refuses a RAM size the board or its firmware cannot have.
  void (*check_ram)(unsigned long long ram_mib);
  // Places the image in RAM and fills the firmware's memory map; returns where the image and the
  // ACPI tables are and adds to `console` what the firmware prints about them.
  Firmware_layout (*firmware)(const Sim_machine& machine, const Image_payload& image, std::string& console);
  // Runs the loader with the board's own platform class.
  Run (*run)(const Board_model& model, const Image_payload& image, unsigned long long ram_mib);
};

// EDK2 keeps its own memory at the top of RAM from 189 MiB up, and up to 184 MiB at the top of
// RAM's first 64 MiB (as boots from 128 MiB to 4 GiB show); between, it lays it out otherwise,
// which is not simulated.
constexpr unsigned long long edk2_low_layout_max_mib = 184, edk2_top_layout_min_mib = 189;
constexpr unsigned long long edk2_low_layout_top = 64 * mib;

void qemu_virt_ram(unsigned long long ram_mib)
{
  if (ram_mib < 128)
    throw Usage_error("--ram: the firmware needs at least 128 MiB");
  if (ram_mib > edk2_low_layout_max_mib && ram_mib < edk2_top_layout_min_mib)
    throw Usage_error("--ram: EDK2's memory map with 185 to 188 MiB is not simulated");
}

// The memory map EDK2 gives on qemu-virt, as offsets from the top of its own memory seen in
// boots with 128 MiB to 4 GiB: its own memory in two holes, its ACPI tables at the first hole's
// start and the loader's image right below them, allocated from the top down.
Firmware_layout qemu_virt_firmware(const Sim_machine& machine, const Image_payload& image, std::string&)
{
  unsigned long long bottom = machine.phys_base(), top = bottom + machine.ram_size();
  unsigned long long own_top = machine.ram_size() > edk2_low_layout_max_mib * mib ? top : bottom + edk2_low_layout_top;
  unsigned long long acpi = own_top - 0x3bd0000, firmware = acpi + 0x10000, free_again = own_top - 0x38d0000;
  unsigned long long upper_hole = own_top - 0x400000, upper_free = own_top - 0x20000;
  if (image.pages() * page > acpi - bottom)
    throw std::runtime_error("the image does not fit below the firmware's memory; give more --ram");
  unsigned long long base = acpi - image.pages() * page;
  set_memory_map(bottom, {{EfiConventionalMemory, base}, {EfiLoaderCode, acpi}, {EfiACPIReclaimMemory, firmware},
                          {EfiRuntimeServicesData, free_again}, {EfiConventionalMemory, upper_hole},
                          {EfiRuntimeServicesCode, upper_free}, {EfiConventionalMemory, top}});
  return {base, acpi};
}

void zynqmp_ram(unsigned long long ram_mib)
{
  if (ram_mib & (ram_mib - 1) || ram_mib < 64 || ram_mib > 2048)
    throw Usage_error("--ram takes a power of two from 64 to 2048");
}

// The project's test firmware for the emulated ZCU102: it runs in the top 2 MiB of RAM, in
// these ranges, and loads the image at 16 MiB (its default placement). Its RAM probe sees RAM
// repeat through the 2 GiB window.
struct Test_firmware_range
{
  const char* name;
  unsigned long long end; // from the firmware's start
  UINT32 type;
};
constexpr Test_firmware_range test_firmware_ranges[] = {
  {"code", 0x4000, EfiBootServicesCode},
  {"runtime code", 0x5000, EfiRuntimeServicesCode},
  {"runtime data", 0x6000, EfiRuntimeServicesData},
  {"ACPI tables", 0x7000, EfiACPIReclaimMemory},
  {"data", 0x8000, EfiBootServicesData},
  {"translation tables", 0xd000, EfiBootServicesData},
  {"state", 0x100000, EfiBootServicesData},
  {"stack", 0x200000, EfiBootServicesData},
};
constexpr unsigned long long test_firmware_image_base = 16 * mib;
constexpr unsigned long long test_firmware_reset_page = 0xf8000000;

Firmware_layout zynqmp_firmware(const Sim_machine& machine, const Image_payload& image, std::string& console)
{
  unsigned long long top = machine.phys_base() + machine.ram_size();
  unsigned long long fw = top - test_firmware_ranges[std::size(test_firmware_ranges) - 1].end;
  unsigned long long base = test_firmware_image_base, image_end = base + image.pages() * page;
  if (image_end > fw)
    throw std::runtime_error("the image does not fit below the firmware; give more --ram");
  std::vector<Map_range> map = {{EfiConventionalMemory, base}, {EfiLoaderCode, image_end}, {EfiConventionalMemory, fw}};
  char line[128];
  // As the firmware prints them on the console line, each ended by CR LF.
  std::snprintf(line, sizeof line, "FW: zcu102 test firmware at EL1, RAM %llu MiB, image at %#llx\r\nFW: image %#llx-%#llx\r\n",
                machine.ram_size() / mib, base, base, image_end - 1);
  console += line;
  unsigned long long begin = fw, acpi = 0;
  for (const Test_firmware_range& r : test_firmware_ranges)
    {
      if (r.type == EfiACPIReclaimMemory)
        acpi = begin;
      map.push_back({r.type, fw + r.end});
      std::snprintf(line, sizeof line, "FW: %s %#llx-%#llx\r\n", r.name, begin, fw + r.end - 1);
      console += line;
      begin = fw + r.end;
    }
  set_memory_map(machine.phys_base(), map);
  fake_firmware->add_descriptor(EfiMemoryMappedIO, test_firmware_reset_page, 1);
  // RAM smaller than the window answers again at every multiple of its size.
  fake_hardware.phys_wrap = machine.ram_size();
  return {base, acpi};
}


// Text from the firmware's console as both firmwares put it on the serial line: in UTF-8, each
// line feed as CR LF.
void append_console_text(std::string& out, const std::u16string& text)
{
  for (char16_t c : text)
    if (c == u'\n')
      out += "\r\n";
    else if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800)
      out += {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
    else
      out += {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
              static_cast<char>(0x80 | (c & 0x3f))};
}

// The loader started as the firmware starts it, its entry's steps in order: the firmware's
// services, the platform, the loader's own image, its boot image and its measurement, then
// start-up to the kernel's entry.
template <typename Board>
Run run_loader(const Board_model& model, const Image_payload& image, unsigned long long ram_mib)
{
  Sim_machine machine(model.ram_base, ram_mib * mib);
  // What the console line carries, in order: the firmware's lines and console, then every byte
  // written to the board UART's transmit register once the board's console is up.
  Recording_uart line;
  Simulated_board<Board> board(machine);
  reset_loader_state(&line, &board);
  Run run;
  fake_hardware.on_register_write = [&](unsigned long long address, unsigned value) {
    if (address == model.uart_tx)
      line.output += static_cast<char>(value);
  };
  fake_hardware.on_entry = [](unsigned long long entry) { throw Kernel_entered{entry}; };
  fake_firmware->on_output = [&line](const std::u16string& text) { append_console_text(line.output, text); };
  // Someone answers every read for a key: the UART's (its flags read 0, data waiting) and, on
  // a board that reads keys through the firmware, the firmware's.
  fake_firmware->key_always_pressed = true;
  Firmware_layout layout = model.firmware(machine, image, line.output);
  fake_firmware->configuration_tables.push_back({ACPI_20_TABLE_GUID, machine.at(layout.rsdp)});
  fake_firmware->install_tables();
  unsigned long long base = layout.image_base;
  std::memcpy(machine.at(base + image.info.payload_start), image.payload.bytes.data(), image.payload.bytes.size());
  install_image_info(image.payload, base + machine.offset(), image.info.loader_end,
                     base + machine.offset() + image.info.payload_start);
  Platform* candidates[] = {&board};

  unsigned long long entry = 0;
  run.ending = "start-up returned";
  try
    {
      Efi::init(&line, &fake_firmware->system_table);
      select_platform(std::begin(candidates), std::end(candidates));
      loader_image = Efi::loaded_image();
      init_modules_infos();
      Efi::measure_boot_image();
      startup(loader_cmdline());
    }
  catch (const Kernel_entered& k)
    {
      entry = k.entry;
      char text[64];
      std::snprintf(text, sizeof text, "entered the kernel at %llx", k.entry);
      run.ending = text;
      run.entered = true;
    }
  catch (const Halted&)
    {
      run.ending = "stopped (the loader halts or resets the board)";
    }
  fflush(loader_stdout());
  run.transcript = line.output;
  run.transcript += "--- " + run.ending + "\n";
  if (run.entered)
    {
      char* text = nullptr;
      size_t size = 0;
      std::FILE* report = open_memstream(&text, &size);
      print_handoff(report, machine, board.nodes, entry);
      std::fclose(report);
      run.transcript.append(text, size);
      std::free(text);
    }
  release_loader_state();
  fake_hardware.on_register_write = nullptr;
  fake_hardware.on_entry = nullptr;
  fake_firmware->on_output = nullptr;
  return run;
}

const Board_model boards[] = {
  {"qemu-virt", 0x40000000, 512, 0x09000000, qemu_virt_ram, qemu_virt_firmware, run_loader<Platform_qemu_virt>},
  {"zynqmp", 0, 2048, 0xff000030, zynqmp_ram, zynqmp_firmware, run_loader<Platform_zynqmp>},
};

const Board_model& board_model(const std::string& name)
{
  for (const Board_model& b : boards)
    if (name == b.name)
      return b;
  throw Usage_error("unknown board '" + name + "' (zynqmp or qemu-virt)");
}

// The picture of the hand-off, drawn by the picture tool `tool` from the transcript.
bool draw_map(const std::string& tool, const std::string& transcript, const std::string& svg,
              const std::string& title)
{
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<const char*> argv = {tool.c_str(), "-o", svg.c_str(), "--title", title.c_str(), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  bool written = spawned == 0;
  for (size_t done = 0; written && done < transcript.size();)
    {
      ssize_t n = write(fds[1], transcript.data() + done, transcript.size() - done);
      written = n > 0;
      done += written ? static_cast<size_t>(n) : 0;
    }
  close(fds[1]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid)
    return false;
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int usage()
{
  std::fprintf(stderr, "usage: quillmark-simulate IMAGE.efi --board BOARD [--ram MIB]"
                       " [--map FILE.svg --map-tool QUILLMARK-MAP [--title TEXT]]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  std::string image, board, ram, map, map_tool, title;
  for (int i = 1; i < argc; ++i)
    {
      std::string arg = argv[i];
      std::string* value = arg == "--board" ? &board : arg == "--ram" ? &ram : arg == "--map" ? &map
                           : arg == "--map-tool" ? &map_tool : arg == "--title" ? &title : nullptr;
      if (value && i + 1 < argc)
        *value = argv[++i];
      else if (image.empty() && !arg.empty() && arg[0] != '-')
        image = arg;
      else
        return usage();
    }
  if (image.empty() || board.empty() || map.empty() != map_tool.empty())
    return usage();
  try
    {
      const Board_model& model = board_model(board);
      char* end = nullptr;
      unsigned long long ram_mib = ram.empty() ? model.default_ram_mib : std::strtoull(ram.c_str(), &end, 10);
      if (!ram.empty() && (*end || ram_mib == 0 || ram_mib > (1ull << 20)))
        throw Usage_error("--ram takes a number of MiB");
      model.check_ram(ram_mib);
      Image_payload payload = read_payload(image);
      Run run = model.run(model, payload, ram_mib);
      std::fwrite(run.transcript.data(), 1, run.transcript.size(), stdout);
      std::fflush(stdout);
      if (!map.empty() && !draw_map(map_tool, run.transcript, map, title))
        {
          std::fprintf(stderr, "quillmark-simulate: no map drawn in %s\n", map.c_str());
          return 1;
        }
      return run.entered ? EXIT_SUCCESS : EXIT_FAILURE;
    }
  catch (const Usage_error& e)
    {
      std::fprintf(stderr, "quillmark-simulate: %s\n", e.what());
      return 2;
    }
  catch (const std::exception& e)
    {
      std::fprintf(stderr, "quillmark-simulate: %s\n", e.what());
      return 1;
    }
}
