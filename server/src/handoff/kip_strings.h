#pragma once

#include <string.h>

struct vq_kernel_info_t;

// The version and feature strings of a KIP: NUL-terminated strings at KIP + 16 times its
// `version_strings_offset`, the version text first (it may be empty), then the features, ended
// by the first empty string behind the version. The kernel image provides that end; finding it
// inside the KIP's page when the walk is made keeps every later step over the strings inside
// the page too.
class Kip_strings
{
public:
  // Stops the run when the strings have no end inside the page.
  explicit Kip_strings(vq_kernel_info_t* kip);

  char* version() const { return first; }
  // The first feature string, or the end.
  char* features() const { return next(first); }
  // The empty string that ends the area.
  char* end() const { return last; }
  static char* next(char* s) { return s + strlen(s) + 1; }

private:
  char* first;
  char* last;
};

// Gives `to` the strings of `from`, at the same offset. The byte behind the copy, where the
// empty string ends the area, is left as `to` holds it.
void copy_kip_strings(vq_kernel_info_t* from, vq_kernel_info_t* to);
