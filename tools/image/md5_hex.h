#pragma once

#include <cstddef>
#include <string>

// The MD5 digest of RFC 1321 as 32 lower-case hexadecimal digits, the form the module records
// carry.
std::string md5_hex(const void* data, std::size_t size);

class Md5;
// The digest of what went into `md5`, which is then finished.
std::string md5_hex(Md5& md5);
