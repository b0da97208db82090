/*
 * Maps anonymous host memory that stands in for physical RAM and turns a physical address into a
 * host pointer by its distance from the base. Both constructors throw if the mapping fails, so a
 * finished object owns a mapping for its destructor to release.
 */
#include "sim_machine.h"

#include <sys/mman.h>

#include <stdexcept>

static void* map_ram(void* where, unsigned long long size, int flags)
{
  void* p = mmap(where, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

Sim_machine::Sim_machine(unsigned long long ram_size) : base(ram_base), size(ram_size), host(ram_base)
{
  // Kernels that do not know MAP_FIXED_NOREPLACE take the address as a mere hint, so the result is
  // compared with the wanted address and not just with null.
  if (map_ram(reinterpret_cast<void*>(ram_base), size, MAP_FIXED_NOREPLACE) != reinterpret_cast<void*>(ram_base))
    throw std::runtime_error("simulated RAM: the fixed address is taken");
}

Sim_machine::Sim_machine(unsigned long long phys_base, unsigned long long ram_size)
  : base(phys_base), size(ram_size), host(reinterpret_cast<unsigned long long>(map_ram(nullptr, ram_size, 0)))
{
  if (!host)
    throw std::runtime_error("simulated RAM: the host cannot map that much");
}

Sim_machine::~Sim_machine() { munmap(reinterpret_cast<void*>(host), size); }

unsigned char* Sim_machine::at(unsigned long long phys) const
{
  // Comparing the distance from the base avoids computing base + size, which could wrap for RAM at
  // the top of the address space.
  if (phys < base || phys - base >= size)
    throw std::out_of_range("simulated RAM: address outside");
  return reinterpret_cast<unsigned char*>(host + (phys - base));
}
