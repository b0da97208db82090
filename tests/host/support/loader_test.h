#pragma once

#include <gtest/gtest.h>

#include <string>

#include "recording_uart.h"
#include "test_platform.h"

// Base of the host tests that run loader code: a recording console, the test platform as the
// current platform, and the loader's globals back at their load-time values.
class Loader_test : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // Everything the console received so far, after flushing standard output.
  std::string console();

  Recording_uart uart;
  Test_platform platform;
};

