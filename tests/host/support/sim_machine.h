#pragma once

#include <cstddef>

// Simulated physical RAM for whole start-up runs: an anonymous mapping. The host tests place it
// at a fixed address equal to its physical one, so that the loader's physical addresses are
// usable as they are, exactly as on the target. A machine whose RAM lies where the host cannot
// map it (from address 0, or across the sanitizers' reservations) is mapped wherever the host
// puts it; the loader then reaches it through a platform that translates by `offset()`.
class Sim_machine
{
public:
  static constexpr unsigned long long ram_base = 0x40000000;

  explicit Sim_machine(unsigned long long ram_size = 256ull << 20);
  // RAM of `ram_size` bytes at physical `phys_base`, mapped anywhere; untouched pages cost
  // nothing.
  Sim_machine(unsigned long long phys_base, unsigned long long ram_size);
  ~Sim_machine();
  Sim_machine(const Sim_machine&) = delete;
  Sim_machine& operator=(const Sim_machine&) = delete;

  unsigned long long phys_base() const { return base; }
  unsigned long long ram_size() const { return size; }
  // What is added to a physical address to reach it in the host's address space (modulo 2^64).
  unsigned long long offset() const { return host - base; }
  unsigned char* at(unsigned long long phys) const;

private:
  unsigned long long base;
  unsigned long long size;
  unsigned long long host;
};

// Where the tests' address tables place things: the start of the RAM of a `Sim_machine()`.
constexpr unsigned long long sim_ram = Sim_machine::ram_base;
