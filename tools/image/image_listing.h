#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "attributes.h"

class Byte_source;

// What a bootable file carries, read from the file in pieces (never the whole file in memory):
// the board its loader was built for, the loader's command line, and per module its type,
// name, size, command line, attributes and whether the contents match their MD5 digest.
struct Image_listing
{
  struct Module
  {
    int type = 0;
    std::string name;
    std::uint32_t size = 0;
    std::string cmdline;
    std::vector<Attribute> attributes;
    std::string md5; // the record's
    bool ok = false; // the contents match it
  };

  std::string board; // empty if the image does not say
  std::string cmdline;
  std::vector<Module> modules;

  bool all_ok() const;
};

// Refuses, saying so, a file that is not a loader image or a loader without a boot image.
Image_listing read_listing(const std::string& path);
// The same for a file's bytes already read.
Image_listing read_listing(const Byte_source& in);

// "board: B", "cmdline: TEXT", then one line per module:
//   INDEX TYPE NAME SIZE "CMDLINE" {KEY=VALUE ...} ok|BAD
void print_listing(const Image_listing& listing, std::ostream& out);
// The same facts as one JSON object.
void print_listing_json(const Image_listing& listing, std::ostream& out);
