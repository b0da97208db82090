#pragma once

struct vq_kernel_info_t;

// Whether [address, address + size - 1] lies wholly inside one `Kern` entry of the regions list,
// that is, inside a segment of the loaded kernel. The KIP and the options records are edited in
// place only there; a record that would stick out is reported with `what` and not used.
bool lies_in_loaded_kernel(const char* what, unsigned long long address, unsigned long long size);

// Stops the run, naming the KIP's node, `what` and the range, unless the `size` bytes at
// `at` that the loader is about to write for `kip` lie wholly inside the loaded kernel.
void check_kip_write(const vq_kernel_info_t* kip, const char* what, const void* at,
                     unsigned long long size);
