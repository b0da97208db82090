#pragma once

// Single accesses to physical addresses outside the loader's own objects: the RAM probe and the
// board's reset registers. The loader runs on the firmware's identity mapping, and address 0 is
// RAM. The host build puts simulated memory behind these.
unsigned long long phys_read64(unsigned long long address);
void phys_write64(unsigned long long address, unsigned long long value);
void phys_write32(unsigned long long address, unsigned value);
