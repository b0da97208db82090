/*
 * Shared groundwork for tests that load ELF modules into simulated RAM. It sets up empty region
 * lists with the machine's RAM, builds small ELF files and attribute blocks, and places a file in
 * memory as a module. After a load, a test can dump the region list as text or compare the loaded
 * segments with the file they came from.
 */
#include "elf_load_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"

Elf_load_test::Elf_load_test(unsigned long long machine_ram) : machine(machine_ram) {}

void Elf_load_test::SetUp()
{
  Loader_test::SetUp();
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  // The RAM list must be initialised before anything is added to it.
  mem_manager->ram->add(Region::start_size(ram, machine.ram_size(), ram_region_name, Ram));
}

// The returned module points into `attrs`, and modinfo_limit at its end, so the caller must keep
// that vector alive and unchanged while the module is in use. Without attributes modinfo_limit
// keeps its earlier value.
Module Elf_load_test::place(const std::vector<unsigned char>& file, unsigned long long at,
                            const char* name, const std::vector<unsigned char>& attrs,
                            bool reserve, unsigned long long region_size)
{
  std::memcpy(machine.at(at), file.data(), file.size());
  // Attribute blocks lie in the module-info area, whose end bounds their walk.
  if (!attrs.empty())
    modinfo_limit = reinterpret_cast<unsigned long long>(attrs.data() + attrs.size());
  // A `region_size` of 0 reserves just the file's size; another value makes the reserved region
  // differ from the module's own range.
  if (reserve)
    mem_manager->regions->add(
      Region::start_size(at, region_size ? region_size : file.size(), module_region_name, Boot));
  return Module{at, at + file.size(), name, attrs.empty() ? nullptr : attrs.data()};
}

std::vector<unsigned char> Elf_load_test::attribute(const std::string& key,
                                                    const std::string& value)
{
  // Both lengths take a single byte, so key and value may have at most 255 characters each. The
  // pair nodes=1 gives 0x80, 5, 1, the six characters and a closing zero: 10 bytes.
  std::vector<unsigned char> block = {0x80, static_cast<unsigned char>(key.size()),
                                      static_cast<unsigned char>(value.size())};
  block.insert(block.end(), key.begin(), key.end());
  block.insert(block.end(), value.begin(), value.end());
  block.push_back(0);
  return block;
}

std::string Elf_load_test::regions()
{
  std::string text;
  for (const Region& r : *mem_manager->regions)
    {
      char line[160];
      // A missing name is replaced because %s needs a valid string; a very long line is cut to the
      // buffer.
      std::snprintf(line, sizeof line, "%llx %llx %u %u %d %s\n", r.begin(), r.end(),
                    static_cast<unsigned>(r.type()), static_cast<unsigned>(r.subtype()),
                    r.kip_flag() ? 1 : 0, r.name() ? r.name() : "(null)");
      text += line;
    }
  return text;
}

Elf_writer Elf_load_test::two_segments(unsigned long long link, bool dynamic,
                                       unsigned long long align, unsigned long long data_memsz)
{
  Elf_writer w;
  w.header.e_entry = link + 0x40;
  w.add(PT_LOAD, link, Elf_writer::pattern(0x800), 0x800, align, PF_R | PF_X);
  // The file holds 0x100 bytes for this segment; a larger `data_memsz` adds a tail that the loader
  // has to clear.
  w.add(PT_LOAD, link + 0x1000, Elf_writer::pattern(0x100, 9), data_memsz, align, PF_R | PF_W);
  if (dynamic)
    w.add(PT_DYNAMIC, link + 0x1000, Elf_writer::pattern(0x10), 0x10, 8, PF_R | PF_W);
  return w;
}

Elf64_Ehdr Elf_load_test::file_header(const std::vector<unsigned char>& file)
{
  Elf64_Ehdr h;
  std::memcpy(&h, file.data(), sizeof h);
  return h;
}

std::vector<Elf64_Phdr> Elf_load_test::program_headers(const std::vector<unsigned char>& file)
{
  Elf64_Ehdr h = file_header(file);
  std::vector<Elf64_Phdr> phdrs(h.e_phnum);
  for (unsigned i = 0; i < h.e_phnum; ++i)
    std::memcpy(&phdrs[i], file.data() + h.e_phoff + i * h.e_phentsize, sizeof(Elf64_Phdr));
  return phdrs;
}

Elf_load_test::Ranges Elf_load_test::expect_loaded_segments(const std::vector<unsigned char>& file,
                                                            unsigned long long offset,
                                                            const std::string& label)
{
  Ranges segments;
  std::vector<Elf64_Phdr> phdrs = program_headers(file);
  for (unsigned i = 0; i < phdrs.size(); ++i)
    {
      const Elf64_Phdr& p = phdrs[i];
      if (p.p_type != PT_LOAD || p.p_memsz == 0)
        continue;
      // Unsigned addition wraps, so an offset such as -0x1000 converted to unsigned moves a
      // segment down.
      unsigned long long dst = p.p_paddr + offset;
      // The end is exclusive.
      segments.push_back({dst, dst + p.p_memsz});
      const unsigned char* at = machine.at(dst);
      // A segment without file contents may name any offset, even one past the file.
      if (p.p_filesz)
        {
          EXPECT_EQ(std::memcmp(at, file.data() + p.p_offset, p.p_filesz), 0)
            << label << ": segment " << i << " at " << std::hex << p.p_paddr;
        }
      // The bytes between p_filesz and p_memsz must be zero, for sizes 0x100 and 0x300 those at
      // 0x100 to 0x2ff. With equal sizes the range is empty and the check passes.
      EXPECT_TRUE(std::all_of(at + p.p_filesz, at + p.p_memsz, [](unsigned char b) { return b == 0; }))
        << label << ": segment " << i << " at " << std::hex << p.p_paddr;
    }
  return segments;
}
