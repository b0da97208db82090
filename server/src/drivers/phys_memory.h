#pragma once

// Single accesses of exactly the width named to physical addresses outside the loader's own
// objects: device registers, the RAM probe, the board's reset registers. The loader runs on the
// firmware's identity mapping, and address 0 is RAM. The host build puts a simulated machine
// behind these.
unsigned char phys_read8(unsigned long long address);
unsigned short phys_read16(unsigned long long address);
unsigned phys_read32(unsigned long long address);
unsigned long long phys_read64(unsigned long long address);
void phys_write8(unsigned long long address, unsigned char value);
void phys_write16(unsigned long long address, unsigned short value);
void phys_write32(unsigned long long address, unsigned value);
void phys_write64(unsigned long long address, unsigned long long value);
