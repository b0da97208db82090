// The two command lines: the loader's own (the option finder and the RAM, module-address and
// preset options) and the kernel's, into an options record and the KIP's feature placeholders.
// The input is the loader's line, a NUL, and the kernel's line; without a NUL it is both.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_loader.h"
#include "handoff/apply_kernel_options.h"
#include "handoff/kernel_options.h"
#include "kip_image.h"
#include "memory/memory.h"
#include "memory/ram_options.h"
#include "memory/region_list.h"
#include "modules/module_options.h"
#include "util/cmdline.h"
#include "util/loader_options.h"

namespace {

// Each line in an allocation of its own size, so that a read past its NUL is reported.
std::unique_ptr<char[]> line(const std::uint8_t* data, std::size_t size)
{
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = 0;
  return text;
}

void loader_line(const char* cmdline)
{
  // Start-up only looks the flags up; the parsers below look up the others.
  for (const Loader_option& option : loader_options)
    if (option.kind == Loader_option_kind::flag)
      find_option(cmdline, option.name);
  init_ram_list(ram_size_limit(cmdline));
  add_ram_from_options(cmdline);
  mem_manager->dump_ram(true);
  mod_addr_option(cmdline);
  presetmem_option(cmdline);
}

void kernel_line(const char* cmdline)
{
  std::unique_ptr<unsigned char[]> record(new unsigned char[Kernel_options_field::size]);
  write_kernel_options(record.get(), 0);
  apply_kernel_options(cmdline, reinterpret_cast<Kernel_options*>(record.get()));

  Kip_pages kip;
  Kip_image{}.write(kip.page());
  fill_feature_placeholders(cmdline, kip.kip());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  std::size_t loader_size = nul ? static_cast<std::size_t>(nul - data) : size;
  std::unique_ptr<char[]> loader_cmdline = line(data, loader_size);
  std::unique_ptr<char[]> kernel_cmdline =
    nul ? line(nul + 1, size - loader_size - 1) : line(data, size);

  Fuzz_loader& loader = Fuzz_loader::get();
  loader.run([&] { loader_line(loader_cmdline.get()); });
  loader.run([&] { kernel_line(kernel_cmdline.get()); });
  return 0;
}
