#pragma once

struct Module;
struct vq_kernel_info_t;

// The KIP of `node` in the loaded kernel: through the kernel's KIP segment (one KIP per page),
// or, for a kernel without one, the first page in its memory that starts with the KIP magic.
// Null when the segment holds none for the node; stops the run when the search finds none.
vq_kernel_info_t* find_kip(const Module& kernel, unsigned long long kernel_offset, unsigned node);
