#pragma once

class Boot_modules;

// Module indices in ascending order of the modules' current start addresses, compared unsigned;
// modules with equal starts keep their insertion order. Packing needs this order to know which
// modules move up and which move down. Fixed capacity: the loader has no heap.
class Module_sorter
{
public:
  static constexpr unsigned capacity = 256;

  void clear() { count = 0; }
  // Inserts behind every module that starts at or below module `index`; panics when full. The
  // list is asked once, for the start only; comparisons use the starts kept here.
  void insert(const Boot_modules& modules, unsigned index);

  unsigned size() const { return count; }
  unsigned operator[](unsigned k) const { return indices[k]; }

private:
  unsigned short indices[capacity];
  // starts[k] belongs to indices[k].
  unsigned long long starts[capacity];
  unsigned count;
};
