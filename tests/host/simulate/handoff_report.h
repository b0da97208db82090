#pragma once

#include <cstdio>
#include <vector>

#include "simulated_board.h"

// The hand-off as the kernel finds it at its entry, decoded for a reader: each node's KIP (the
// fields the loader filled and its memory descriptors) and kernel options record, the MBI with
// each module, and the final regions list.
void print_handoff(std::FILE* out, const Sim_machine& machine, const std::vector<Node_handoff>& nodes,
                   unsigned long long kernel_entry);
