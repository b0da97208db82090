#pragma once

#include <string>
#include <vector>

#include "attributes.h"

// What a boot image holds, before it is laid out: the loader's command line, the modules in
// index order, and the attributes of the image itself.
struct Boot_image_plan
{
  struct Module
  {
    int type = 0;
    std::string name;
    std::string cmdline;
    std::vector<unsigned char> contents;
    std::vector<Attribute> attributes;
  };

  std::string cmdline;
  std::vector<Module> modules;
  std::vector<Attribute> attributes;
};
