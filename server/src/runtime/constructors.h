#pragma once

// Runs the three static-constructor tables in link order, skipping null entries.
void run_constructors();
