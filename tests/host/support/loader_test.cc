/*
 * Wraps each test in a reset and a release of the loader's global state.
 */
#include "loader_test.h"

#include "host_libc_streams.h"
#include "loader_state.h"

void Loader_test::SetUp() { reset_loader_state(&uart, &platform); }

void Loader_test::TearDown() { release_loader_state(); }

std::string Loader_test::console()
{
  fflush(loader_stdout());
  return uart.output;
}
