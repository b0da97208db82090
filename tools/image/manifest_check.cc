/*
 * Runs a manifest through `read_manifest`, then tests what that leaves open: the ELF header of
 * each module not typed as other, the attribute keys, and the words of the loader's command line.
 * A refusal from the reader ends the check at once, since there is no manifest to look into. After
 * that the findings are printed as they turn up: a wrong ELF header makes the result false, while
 * an unknown attribute or option is a warning and leaves it true.
 */
#include "manifest_check.h"

#include <cstring>
#include <stdexcept>

#include "elf/elf_segments.h"
#include "file_io.h"
#include "manifest.h"
#include "modules/boot_image_layout.h"
#include "util/le_bytes.h"
#include "util/loader_options.h"

namespace {

// The module attributes the loader reads.
const char* const known_attributes[] = {"nodes", "reloc"};

template <std::size_t N>
bool is_one_of(const std::string& word, const char* const (&names)[N])
{
  for (const char* name : names)
    if (word == name)
      return true;
  return false;
}

// A flag is the whole word; an option with a value begins with its name.
bool is_loader_option(const std::string& word)
{
  // A flag must match whole, but a valued option matches by prefix, so its value may follow in the
  // same word. A word shorter than the name does not match.
  for (const Loader_option& option : loader_options)
    if (option.kind == Loader_option_kind::flag ? word == option.name
                                                : word.compare(0, std::strlen(option.name), option.name) == 0)
      return true;
  return false;
}

// Every ELF file the loader loads: 0x7f "ELF", 64-bit, little-endian, machine AArch64.
std::string elf_problem(const std::string& path, std::uint64_t size)
{
  // Reaches just past the 16-bit machine field, the last one tested. A smaller file is refused
  // before the read, which therefore stays within the file.
  unsigned char header[Elf_header_field::machine + 2] = {};
  if (size < sizeof header)
    return "too short for an ELF header";
  Input_file(path).read_at(0, header, sizeof header);
  if (std::memcmp(header + Elf_header_field::magic, "\177ELF", 4) != 0)
    return "not an ELF file";
  if (header[Elf_header_field::ei_class] != elf_class_64 || header[Elf_header_field::ei_data] != elf_data_little_endian
      || load_le<std::uint16_t>(header + Elf_header_field::machine) != elf_machine_aarch64)
    return "not an AArch64 ELF64 little-endian file";
  return "";
}

} // namespace

bool check_manifest(const std::string& path, std::ostream& out)
{
  Manifest manifest;
  try
    {
      manifest = read_manifest(path);
    }
  catch (const std::runtime_error& e)
    {
      out << e.what() << "\n";
      return false;
    }

  bool ok = true;
  // `files` and `plan.modules` run in parallel, as do a module's `attributes` and
  // `attribute_lines`; the reader appends to both of a pair together.
  for (std::size_t i = 0; i < manifest.files.size(); ++i)
    {
      const Manifest::Module_file& f = manifest.files[i];
      const Boot_image_plan::Module& m = manifest.plan.modules[i];
      if (m.type != Mod_type_other)
        {
          std::string problem = elf_problem(f.path, f.size);
          if (!problem.empty())
            {
              out << manifest.where(f.line) << "'" << f.path << "' is " << problem << "; the loader loads the "
                  << mod_type_names[m.type] << " as an AArch64 ELF program\n";
              // The loop goes on, so one run reports every module with a wrong header.
              ok = false;
            }
        }
      for (std::size_t a = 0; a < m.attributes.size(); ++a)
        if (!is_one_of(m.attributes[a].key, known_attributes))
          out << manifest.where(f.attribute_lines[a]) << "warning: the loader ignores the attribute '"
              << m.attributes[a].key << "' (it reads 'nodes' and 'reloc')\n";
    }

  std::string words = manifest.plan.cmdline;
  bool value_next = false;
  for (std::size_t at = 0; (at = words.find_first_not_of(" \t", at)) != std::string::npos;)
    {
      // For the last word `end` is npos: `substr` stops at the string's end, and the next search
      // from npos finds nothing, which ends the loop.
      std::size_t end = words.find_first_of(" \t", at);
      std::string word = words.substr(at, end - at);
      at = end;
      // "-modaddr" takes its value behind one separator character, or as the next word.
      bool takes_value = word == Loader_option_name::modaddr;
      if (!value_next && word[0] == '-' && !is_loader_option(word))
        out << manifest.where(manifest.cmdline_line) << "warning: the loader does not know the option '" << word
            << "'\n";
      // Spares the word after a bare "-modaddr" the option test, even if it starts with '-'.
      value_next = takes_value;
    }

  if (ok)
    out << path << ": ok, " << manifest.files.size() << (manifest.files.size() == 1 ? " module\n" : " modules\n");
  return ok;
}
