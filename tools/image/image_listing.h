#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "attributes.h"

class Byte_source;

// What a bootable file carries, read from the file in pieces (never the whole file in memory):
// the board its loader was built for, the loader's revocation metadata, the loader's command
// line, and per module its type, name, size, command line, attributes and whether the contents
// match their MD5 digest.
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
    std::array<unsigned char, 32> sha256{}; // the contents', which a measured boot extends with
  };

  std::string board; // empty if the image does not say
  // The lines of the loader's ".sbat" section (CSV: component, generation, vendor, package,
  // version, URL), without their line ends; none if the loader has no such section.
  std::vector<std::string> sbat;
  std::string cmdline;
  std::vector<Module> modules;

  bool all_ok() const;
};

// Refuses, saying so, a file that is not a loader image or a loader without a boot image.
Image_listing read_listing(const std::string& path);
// The same for a file's bytes already read.
Image_listing read_listing(const Byte_source& in);
// The same, with the refusal's message in `refusal` (then the listing is empty) instead of
// thrown: one exception less for each refused file.
struct Listing_reading
{
  Image_listing listing;
  std::string refusal;
};
Listing_reading try_read_listing(const Byte_source& in);

// "board: B", "sbat: LINE" per line of the metadata (or "sbat: none"), "cmdline: TEXT", then
// one line per module:
//   INDEX TYPE NAME SIZE "CMDLINE" {KEY=VALUE ...} ok|BAD
void print_listing(const Image_listing& listing, std::ostream& out);
// The text with every byte outside printable ASCII as \xHH.
std::string printable(const std::string& s);

// The same facts as one JSON object.
void print_listing_json(const Image_listing& listing, std::ostream& out);
