// The image tool's manifest reader and its checks, and the layout of the payload's head for a
// manifest it accepts.
// The manifest lies in a folder with one small file for each kind of module.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"
#include "payload.h"
#include "temp_dir.h"

namespace {

const Temp_dir& folder()
{
  static Temp_dir dir;
  static const bool filled = [] {
    for (const char* name : {"kernel.elf", "veltor.elf", "roottask.elf", "data.txt"})
      dir.write(name, std::string(name) + " contents\n");
    return true;
  }();
  static_cast<void>(filled);
  return dir;
}

// The sizes of the folder's files, each opened once; a path that cannot be read is asked of the
// system every time, so that the names the fuzzer makes up are not kept without bound.
Input_check cached_file_size(const std::string& path)
{
  static std::map<std::string, Input_check> readable;
  auto known = readable.find(path);
  if (known != readable.end())
    return known->second;
  Input_check file = check_input(path);
  // Each spelling of a path is a name of its own: only the first few are kept.
  if (file.refusal.empty() && readable.size() < 64)
    readable.emplace(path, file);
  return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // The manifest itself stays in memory, and so do the sizes of the files it names.
  static const std::string path = folder().path("fuzz.manifest");
  // A refusal (the manifest's file and line, or the system's reason) comes back as its message,
  // which is made as the tool makes it, without an exception.
  Manifest_reading reading = try_read_manifest_text(std::string_view(reinterpret_cast<const char*>(data), size), path,
                                                    cached_file_size);
  if (!reading.refusal.empty())
    return 0;
  const Manifest& manifest = reading.manifest;
  std::vector<Module_summary> summaries;
  summaries.reserve(manifest.files.size());
  for (const Manifest::Module_file& file : manifest.files)
    summaries.push_back({file.size, std::string(32, '0')});
  payload_head(manifest.plan, summaries);
  return 0;
}
