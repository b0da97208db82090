#pragma once

#include <string>

#include "format.h"

// A sink that collects what it is given in `out`.
inline Sink string_sink(std::string& out)
{
  return Sink{[](void* context, char c) { static_cast<std::string*>(context)->push_back(c); }, &out};
}
