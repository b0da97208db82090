#include "sim_machine.h"

#include <sys/mman.h>

#include <stdexcept>

Sim_machine::Sim_machine(unsigned long long ram_size) : size(ram_size)
{
  void* p = mmap(reinterpret_cast<void*>(ram_base), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p != reinterpret_cast<void*>(ram_base))
    throw std::runtime_error("simulated RAM: the fixed address is taken");
}

Sim_machine::~Sim_machine() { munmap(reinterpret_cast<void*>(ram_base), size); }

unsigned char* Sim_machine::at(unsigned long long phys) const
{
  if (phys < ram_base || phys - ram_base >= size)
    throw std::out_of_range("simulated RAM: address outside");
  return reinterpret_cast<unsigned char*>(phys);
}
