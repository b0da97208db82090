#pragma once

// The name of the board this loader is built for, as the kernel learns it from its KIP. Each
// loader defines it once, with the board it links.
extern const char board_name[];
