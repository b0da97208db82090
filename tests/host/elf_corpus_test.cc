#include <elf.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "elf/elf_loader.h"
#include "elf_faults.h"
#include "elf_load_test.h"
#include "memory/memory.h"

// ELF files that nobody here wrote: whatever the cross toolchain installed on this machine
// (shared objects, start files, the members of its static archives, its own host programs),
// read where they lie when the test runs, and the forms the cross build makes of one program.
// Each goes through the scan and the load as the kernel, the root pager and the root task, and
// is loaded intact or refused with one of the loader's messages.

#ifndef QM_FIXTURE_DIR
#error "QM_FIXTURE_DIR must name the directory of the target test programs"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

struct Elf_file
{
  std::string label;
  Bytes bytes;
};

bool is_elf(const Bytes& b) { return b.size() >= 4 && std::memcmp(b.data(), ELFMAG, SELFMAG) == 0; }

// The file's bytes if it begins with the ELF or the archive magic, else nothing.
Bytes read_if_elf_or_archive(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  if (std::memcmp(magic, ELFMAG, SELFMAG) != 0 && std::memcmp(magic, "!<arch>\n", 8) != 0)
    return {};
  Bytes b(fs::file_size(path));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// The members of a System V archive (the "!<arch>" format of ar), with GNU long names.
void add_archive_members(const std::string& label, const Bytes& archive, std::vector<Elf_file>& out)
{
  constexpr size_t header = 60;
  std::string long_names;
  size_t at = 8;
  while (at + header <= archive.size())
    {
      std::string name(reinterpret_cast<const char*>(&archive[at]), 16);
      size_t size = std::stoul(std::string(reinterpret_cast<const char*>(&archive[at + 48]), 10));
      size_t data = at + header;
      if (data + size > archive.size())
        break;
      if (name.rfind("//", 0) == 0)
        long_names.assign(reinterpret_cast<const char*>(&archive[data]), size);
      else if (name[0] == '/' && name[1] >= '0' && name[1] <= '9')
        name = long_names.substr(std::stoul(name.substr(1)));
      name = name.substr(0, name.find_first_of("/\n "));
      Bytes member(archive.begin() + static_cast<long>(data), archive.begin() + static_cast<long>(data + size));
      if (is_elf(member))
        out.push_back({label + "(" + name + ")", std::move(member)});
      at = data + size + (size & 1);
    }
}

std::vector<Elf_file> corpus()
{
  std::vector<Elf_file> files;
  for (const char* root : {"/usr/aarch64-linux-gnu", "/usr/lib/gcc-cross/aarch64-linux-gnu",
                           QM_FIXTURE_DIR "/elf-corpus"})
    {
      if (!fs::is_directory(root))
        continue;
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        {
          // A link names a file the walk reaches anyway.
          if (!e.is_regular_file() || e.is_symlink())
            continue;
          Bytes b = read_if_elf_or_archive(e.path());
          if (is_elf(b))
            files.push_back({e.path().string(), std::move(b)});
          else if (b.size() >= 8 && std::memcmp(b.data(), "!<arch>\n", 8) == 0)
            add_archive_members(e.path().string(), b, files);
        }
    }
  return files;
}

// The refusal as the user reads it, with the module's name and the numbers taken out, so that
// equal faults count together.
std::string kind_of(const std::string& message)
{
  std::string kind;
  for (size_t i = 0; i < message.size(); ++i)
    {
      char c = message[i];
      if (c == '\'')
        {
          size_t close = message.find('\'', i + 1);
          kind += "'F'";
          i = close == std::string::npos ? message.size() : close;
        }
      else if (std::isdigit(static_cast<unsigned char>(c)))
        {
          if (c == '0' && i + 1 < message.size() && message[i + 1] == 'x')
            ++i;
          while (i + 1 < message.size() && std::isxdigit(static_cast<unsigned char>(message[i + 1])))
            ++i;
          kind += 'N';
        }
      else
        kind += c;
    }
  return kind;
}

constexpr unsigned long long corpus_ram_size = 512ull << 20;
// Modules lie in the upper half; moved binaries go to the lowest free RAM.
constexpr unsigned long long upper_half = ram + corpus_ram_size / 2;

class Elf_corpus : public Elf_load_test
{
protected:
  Elf_corpus() : Elf_load_test(corpus_ram_size) {}

  // "loaded" or the refusal's last line before the reboot prompt.
  std::string outcome(const Elf_file& f, Type type, unsigned long long min_align)
  {
    init_regions_list();
    uart.output.clear();
    if (f.bytes.size() > corpus_ram_size / 2)
      return "too large for the simulated RAM";
    Module m = place(f.bytes, upper_half, f.label.c_str());
    try
      {
        unsigned long long offset = 0;
        scan_binary(m, type, offset, 0, min_align);
        unsigned long long entry = load_binary(m, "[MODULE]", offset);
        EXPECT_EQ(entry, file_header(f.bytes).e_entry + offset) << f.label;
        expect_loaded_segments(f.bytes, offset, f.label);
        return "loaded";
      }
    catch (const Rebooted&)
      {
      }
    std::string text = console();
    size_t prompt = text.rfind("\r\n\r\n\e[1mKey press reboots...");
    EXPECT_NE(prompt, std::string::npos) << f.label << "\n" << text;
    size_t line = text.rfind("\r\n", prompt - 1);
    return text.substr(line == std::string::npos ? 0 : line + 2, prompt - (line == std::string::npos ? 0 : line + 2));
  }
};

TEST_F(Elf_corpus, every_toolchain_file_loads_or_is_refused_with_one_message)
{
  std::vector<Elf_file> files = corpus();
  ASSERT_FALSE(files.empty()) << "no cross toolchain files and no corpus programs";

  struct Role
  {
    const char* name;
    Type type;
    unsigned long long min_align;
  } roles[] = {{"kernel", Kern, 0x200000}, {"root pager", Veltor, 0}, {"root task", Root, 0}};

  std::map<std::string, unsigned> table;
  std::map<std::string, std::string> ours;
  for (const Elf_file& f : files)
    for (const Role& r : roles)
      {
        std::string o = outcome(f, r.type, r.min_align);
        std::string kind = kind_of(o);
        // Any other stop than the loader's refusals of an ELF module would be unexpected.
        EXPECT_TRUE(o == "loaded" || is_elf_refusal(kind)) << f.label << " as " << r.name << ": " << o;
        ++table[kind];
        if (f.label.find("/elf-corpus/") != std::string::npos)
          ours[fs::path(f.label).filename().string() + " as " + r.name] = kind;
      }

  std::cout << files.size() << " ELF files, each as kernel, root pager and root task:\n";
  for (const auto& [what, count] : table)
    std::cout << "  " << count << "\t" << what << "\n";

  // The forms built here have known outcomes, whatever the toolchain's own files give.
  const std::string rel = ELF_INVALID_MODULE("F") "it is a relocatable object (e_type N), not an executable";
  const std::string arch = elf_wrong_architecture;
  std::map<std::string, std::string> expected = {
    {"static.elf as kernel", elf_outside_ram},
    {"static.elf as root pager", elf_outside_ram},
    {"static.elf as root task", elf_outside_ram},
    {"static-pie.elf as kernel", "loaded"},
    {"static-pie.elf as root pager", "loaded"},
    {"static-pie.elf as root task", "loaded"},
    // Entered at 0, inside its first segment, which holds the text.
    {"shared.so as kernel", "loaded"},
    {"shared.so as root pager", "loaded"},
    {"shared.so as root task", "loaded"},
    {"relocatable.o as kernel", rel},
    {"relocatable.o as root pager", rel},
    {"relocatable.o as root task", rel},
    {"big-endian.o as kernel", arch},
    {"big-endian.o as root pager", arch},
    {"big-endian.o as root task", arch},
    {"ilp32.o as kernel", arch},
    {"ilp32.o as root pager", arch},
    {"ilp32.o as root task", arch},
  };
  for (const auto& [what, o] : expected)
    EXPECT_EQ(ours[what], o) << what;
}

} // namespace
