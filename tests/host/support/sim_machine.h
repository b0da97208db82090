#pragma once

#include <cstddef>

// Simulated physical RAM for whole start-up runs: an anonymous mapping at a fixed address, so
// that the loader's physical addresses are usable as they are, exactly as on the target.
class Sim_machine
{
public:
  static constexpr unsigned long long ram_base = 0x40000000;

  explicit Sim_machine(unsigned long long ram_size = 256ull << 20);
  ~Sim_machine();
  Sim_machine(const Sim_machine&) = delete;
  Sim_machine& operator=(const Sim_machine&) = delete;

  unsigned long long ram_size() const { return size; }
  unsigned char* at(unsigned long long phys) const;

private:
  unsigned long long size;
};
