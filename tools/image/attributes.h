#pragma once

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

// The attribute key under which an image names its loader's board.
constexpr char board_attribute[] = "board";
