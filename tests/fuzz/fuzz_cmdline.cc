// The two command lines: the loader's own (the option finder and the RAM, module-address and
// preset options) and the kernel's, into an options record and the KIP's feature placeholders.
// The input is the loader's line, a NUL, and the kernel's line; without a NUL it is both.
#include <sanitizer/asan_interface.h>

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
#include "util/loader_cmdline.h"

namespace {

// A line in a buffer kept from one input to the next, whose bytes behind the line's NUL are
// poisoned: a read past the NUL is reported as one past an allocation of the line's size would
// be, without an allocation per input.
class Line
{
public:
  const char* set(const std::uint8_t* data, std::size_t size)
  {
    std::size_t used = size + 1;
    if (used > capacity)
      {
        ASAN_UNPOISON_MEMORY_REGION(bytes.get(), capacity);
        capacity = (used + 7) & ~std::size_t{7};
        bytes.reset(new char[capacity]);
        ASAN_POISON_MEMORY_REGION(bytes.get(), capacity);
        in_use = 0;
      }
    ASAN_UNPOISON_MEMORY_REGION(bytes.get(), used);
    if (in_use > used)
      ASAN_POISON_MEMORY_REGION(bytes.get() + used, in_use - used);
    in_use = used;
    std::memcpy(bytes.get(), data, size);
    bytes[size] = 0;
    return bytes.get();
  }

private:
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t in_use = 0;
};

void loader_line(const char* line)
{
  // As start-up: every option found in one walk, the flags only looked up, the parsers
  // reading the others.
  const Loader_cmdline cmdline(line);
  init_ram_list(ram_size_limit(cmdline));
  add_ram_from_options(cmdline);
  mem_manager->dump_ram(true);
  mod_addr_option(cmdline);
  presetmem_option(cmdline);
}

// The kernel's records as its image carries them, each run's afresh; globals, whose redzones
// catch an access past either. The KIP page is the loaded kernel, so that its feature
// placeholders are filled.
alignas(16) unsigned char options_record[Kernel_options_field::size];
alignas(Kip_image::page_size) unsigned char kip_page[Kip_image::page_size];

void kernel_line(const char* cmdline)
{
  static const Kip_image kip_image;
  write_kernel_options(options_record, 0);
  apply_kernel_options(cmdline, reinterpret_cast<Kernel_options*>(options_record));

  kip_image.write(kip_page);
  unsigned long long kip = reinterpret_cast<unsigned long long>(kip_page);
  add_loaded_kernel_region(kip, kip + sizeof kip_page - 1);
  fill_feature_placeholders(cmdline, reinterpret_cast<vq_kernel_info_t*>(kip_page));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static Line loader_cmdline, kernel_cmdline;
  const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  std::size_t loader_size = nul ? static_cast<std::size_t>(nul - data) : size;
  const char* loader = loader_cmdline.set(data, loader_size);
  const char* kernel = nul ? kernel_cmdline.set(nul + 1, size - loader_size - 1) : loader;

  Fuzz_loader& fuzz = Fuzz_loader::get();
  fuzz.run([&] { loader_line(loader); });
  fuzz.run([&] { kernel_line(kernel); });
  return 0;
}
