/*
 * Gives an MD5 digest as a string, first hashing the data when handed raw bytes.
 */
#include "md5_hex.h"

#include "md5/md5.h"

std::string md5_hex(Md5& md5)
{
  char hex[33];
  md5.hex_digest(hex);
  return hex;
}

std::string md5_hex(const void* data, std::size_t size)
{
  Md5 md5;
  md5.update(data, size);
  return md5_hex(md5);
}
