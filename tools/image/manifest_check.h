#pragma once

#include <ostream>
#include <string>

// Checks a manifest without building: what `build` refuses, and what the loader would stumble
// over at boot: the kernel, root pager and root task must be AArch64 ELF64 files. Attribute
// keys and loader options the loader does not know are warned about. Prints one
// "FILE:LINE: ..." line per finding, or "FILE: ok"; returns false on any error.
bool check_manifest(const std::string& path, std::ostream& out);
