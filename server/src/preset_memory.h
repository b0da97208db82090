#pragma once

// Start-up's optional presetting: every byte of RAM that no entry of the regions list covers,
// and that the firmware's memory map marks as free, is set to `value`.
void preset_free_memory(unsigned char value);
