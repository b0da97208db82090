#pragma once

struct Mbi_module_record;

// A module that exists only at run time; a platform may add such modules before the MBI is built.
class Internal_module
{
public:
  // Fills `start` and `end` of the record reserved for this module.
  virtual void fill(Mbi_module_record* record) = 0;
  virtual ~Internal_module() = default;

  Internal_module* next = nullptr;
  const char* name = nullptr;
};

struct Internal_module_list
{
  Internal_module* first = nullptr;
  unsigned count = 0;
};
