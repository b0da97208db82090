#pragma once

class Boot_modules;

// Stops the loader at the first module of size 0: packing and the MBI need every module to
// occupy at least one byte.
void refuse_empty_modules(const Boot_modules& modules);

// The copy behind a module list's `move_module`: checks the target, copies overlap-safe, zeroes
// the rest of the last page and enters the target as a ".Module" region. Nothing moves if src
// is dest.
void move_module_contents(unsigned index, unsigned long long dest, unsigned long long src,
                          unsigned long size);
