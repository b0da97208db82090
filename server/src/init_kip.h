#pragma once

struct Module;
class Region_list;
struct boot_info_t;
struct vq_kernel_info_t;
struct vqutil_vqmod_info;

// The KIP of `node` in the loaded kernel: through the kernel's KIP segment (one KIP per page),
// or, for a kernel without one, the first page in its memory that starts with the KIP magic.
// Null when the segment holds none for the node; stops the run when the search finds none.
vq_kernel_info_t* find_kip(const Module& kernel, unsigned long long kernel_offset, unsigned node);

// Fills the fields of a node's KIP that only the loader knows: the memory descriptors of the
// RAM list and the regions list, the MBI, the entries of root pager and root task, the board.
void init_kip(vq_kernel_info_t* vqi, boot_info_t* info, vqutil_vqmod_info* mbi, Region_list* ram,
              Region_list* regions);
