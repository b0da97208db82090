#pragma once

// Whether [address, address + size - 1] lies wholly inside one `Kern` entry of the regions list,
// that is, inside a segment of the loaded kernel. The KIP and the options records are edited in
// place only there; a record that would stick out is reported with `what` and not used.
bool lies_in_loaded_kernel(const char* what, unsigned long long address, unsigned long long size);
