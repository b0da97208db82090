#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "manifest.h"

// One thing the loader would refuse at boot (an error) or would ignore or only warn about (a
// warning), found in a manifest that `read_manifest` took. The text begins with "FILE:LINE: ".
struct Manifest_finding
{
  bool error;
  std::string text;
};

// What the loader would stumble over at boot, beyond what `read_manifest` refuses: the kernel,
// root pager and root task must be AArch64 ELF64 executables, the kernel with its KIP and options
// record; the values of the loader's options and of the "nodes" attribute must be ones it reads
// as meant. Attribute keys and options the loader does not know, and a missing root pager or root
// task, are warnings.
std::vector<Manifest_finding> manifest_findings(const Manifest& manifest);

// Prints each finding as a line to `out`; false if any is an error.
bool print_findings(const std::vector<Manifest_finding>& findings, std::ostream& out);

// Reads and checks a manifest without building. Prints one "FILE:LINE: ..." line per finding,
// then "FILE: ok, N modules" unless there was an error; returns false on any error.
bool check_manifest(const std::string& path, std::ostream& out);
