#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "boot_image_plan.h"
#include "file_io.h"
#include "modules/mbi.h"

// A refused manifest; the message begins with the manifest's file name and line number.
struct Manifest_error : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// A manifest as read: the plan, whose modules' contents stay in their files, and where each
// statement came from, for messages that name the line.
struct Manifest
{
  struct Module_file
  {
    std::string path; // as opened: relative to the manifest's folder unless absolute
    std::uint64_t size = 0;
    unsigned line = 0;
    std::vector<unsigned> attribute_lines;
    std::string args;       // the command line behind the module's name
    unsigned name_line = 0; // the 'name' statement, if any
  };

  std::string path;
  Boot_image_plan plan;
  std::vector<Module_file> files; // by module index
  unsigned cmdline_line = 0;

  // "FILE:LINE: " for messages about a line.
  std::string where(unsigned line) const { return path + ":" + std::to_string(line) + ": "; }
};

// What the loader refuses at boot, refused here with the line; `force` lets such a manifest
// through, for images that test the loader's own refusals.
enum class Loader_rules
{
  enforce,
  force,
};

// Reads a manifest and checks the module files it names (relative to its folder):
//   cmdline TEXT             the loader's command line, at most once
//   kernel|veltor|roottask|module PATH [ARGS...]
//   name NAME                the name of the module above as the kernel sees it (default: the path
//                            as written), at most once a module
//   attr KEY [VALUE]         an attribute of the module above
//   imageattr KEY [VALUE]    an attribute of the image
// '#' starts a comment; blank lines are ignored. Exactly one kernel, before any root pager or root
// task, at most as many modules as
// the loader's module information block holds, none empty, each a readable regular file whose
// size a module record holds.
Manifest read_manifest(const std::string& path, Loader_rules rules = Loader_rules::enforce);
// How the reader learns a module file's size: `check_input` opens the file, and tells the
// system's reason when it cannot be read.
using File_size_lookup = std::function<Input_check(const std::string& path)>;
// The same for a manifest's text held in memory, as if read from `path`: its messages name
// that path, and the module files lie in its folder, their sizes told by `sizes`.
Manifest read_manifest_text(std::string_view text, const std::string& path,
                            const File_size_lookup& sizes, Loader_rules rules = Loader_rules::enforce);
// A reading that refuses without throwing: the manifest, or in `refusal` the message the
// Manifest_error above would carry (then the manifest is empty).
struct Manifest_reading
{
  Manifest manifest;
  std::string refusal;
};
Manifest_reading try_read_manifest_text(std::string_view text, const std::string& path,
                                        const File_size_lookup& sizes,
                                        Loader_rules rules = Loader_rules::enforce);

// The loader's module information block holds this many records.
constexpr std::size_t max_modules = mbi_max_records;
