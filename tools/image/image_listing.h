#pragma once

#include <ostream>
#include <vector>

// Prints the loader's command line of a bootable file and one line per module: index, type,
// name, size, command line, attributes and whether the contents match their MD5 digest
// ("ok" or "BAD"). Returns false if any digest does not match.
bool list_image(std::vector<unsigned char>& file, std::ostream& out);
