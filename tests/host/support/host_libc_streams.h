#pragma once

#include <stdio.h>

// The loader's standard output in the host build.
FILE* loader_stdout();
// Drops buffered loader output without writing it.
void discard_loader_stdout();
