#pragma once

#include <string>
#include <vector>

#include "file_io.h"

// What the loader checks in a program before it copies it, checked in its file: the kernel, the
// root pager and the root task are AArch64 ELF64 executables with loadable segments and an entry
// inside them; the kernel also carries a kernel information page (KIP) and an options record for
// the first node, where the loader looks for them. Each problem is one sentence that names what
// is missing and the message the loader would stop with; none means the loader takes the file.
std::vector<std::string> program_problems(const Input_file& file, int mod_type);
