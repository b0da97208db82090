#pragma once

class Region_list;
struct boot_info_t;
struct vq_kernel_info_t;
struct vqutil_vqmod_info;

// Fills the fields of a node's KIP that only the loader knows: the memory descriptors of the
// RAM list and the regions list, the MBI, the entries of root pager and root task, the board.
void init_kip(vq_kernel_info_t* vqi, boot_info_t* info, vqutil_vqmod_info* mbi, Region_list* ram,
              Region_list* regions);
