#include "runtime/board_name.h"

// The host build runs the loader on a simulated machine; 20 characters, so that every start-up
// run shows the KIP's field cut to 15.
const char board_name[] = "simulated-host-board";
