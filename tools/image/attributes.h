#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One key/value pair of an attribute block; either may be empty.
struct Attribute
{
  std::string key;
  std::string value;
};

inline bool operator==(const Attribute& a, const Attribute& b) { return a.key == b.key && a.value == b.value; }

// The block as the loader reads it: "ATTR", one record per pair with the narrowest length
// fields that hold the lengths, and the end byte.
std::vector<unsigned char> encode_attributes(const std::vector<Attribute>& attributes);
// The size of that block, known before it is made: it is made in one allocation.
std::size_t encoded_attributes_size(const std::vector<Attribute>& attributes);

// The attribute key under which an image names its loader's board.
constexpr char board_attribute[] = "board";
