#pragma once

struct Kernel_options;
struct Module;
struct vq_kernel_info_t;

// The options record of `node` in the loaded kernel: through the kernel's options segment (one
// record every 192 bytes), or, for a kernel without one, the page behind the node's KIP. Stops
// the run when the segment holds none for the node; null when the record would lie outside the
// loaded kernel.
Kernel_options* find_kernel_options(const Module& kernel, unsigned long long kernel_offset,
                                    unsigned node, vq_kernel_info_t* kip);

// Finds the node's record, checks it, and fills it from the kernel's command line, the console
// UART's description and the loader's flags; fills the KIP's feature placeholders as well.
Kernel_options* prepare_kernel_options(const Module& kernel, unsigned long long kernel_offset,
                                       unsigned node, vq_kernel_info_t* kip, const char* cmdline);
