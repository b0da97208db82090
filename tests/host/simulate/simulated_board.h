#pragma once

#include <vector>

#include "sim_machine.h"

struct Kernel_options;
struct vq_kernel_info_t;

// What start-up handed over for one node: its KIP and its kernel options record.
struct Node_handoff
{
  vq_kernel_info_t* kip;
  Kernel_options* options;
};

// A board's own platform class on the simulated machine: its RAM is where the host mapped it,
// so every address the loader dereferences is translated, and the records each node receives
// are kept for the report after the run.
template <typename Board>
class Simulated_board final : public Board
{
public:
  explicit Simulated_board(const Sim_machine& m) : machine(m) {}

  unsigned long long to_phys(unsigned long long address) override { return address - machine.offset(); }
  unsigned long long to_virt(unsigned long long phys) override { return phys + machine.offset(); }
  void prepare_kernel_info(vq_kernel_info_t* kip) override
  {
    Board::prepare_kernel_info(kip);
    pending_kip = kip;
  }
  void setup_kernel_options(Kernel_options* options) override
  {
    Board::setup_kernel_options(options);
    nodes.push_back({pending_kip, options});
  }

  std::vector<Node_handoff> nodes;

private:
  const Sim_machine& machine;
  vq_kernel_info_t* pending_kip = nullptr;
};
