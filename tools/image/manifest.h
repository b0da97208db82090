#pragma once

#include <stdexcept>
#include <string>

#include "boot_image_plan.h"

// A refused manifest; the message begins with the manifest's file name and line number.
struct Manifest_error : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// Reads a manifest and the module files it names (relative to its folder):
//   cmdline TEXT             the loader's command line, at most once
//   kernel|veltor|roottask|module PATH [ARGS...]
//   attr KEY [VALUE]         an attribute of the module above
//   imageattr KEY [VALUE]    an attribute of the image
// '#' starts a comment; blank lines are ignored.
Boot_image_plan read_manifest(const std::string& path);
