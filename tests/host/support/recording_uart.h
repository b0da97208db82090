#pragma once

#include <deque>
#include <string>

#include "drivers/uart.h"

// A console device that keeps every byte written to it and hands out scripted keys.
class Recording_uart : public Uart
{
public:
  bool setup(Register_block*) override { return true; }
  void shutdown() override {}
  bool change_mode(unsigned, unsigned) override { return true; }
  // With no scripted key left, a few polls find nothing and then a line feed arrives, so that
  // a waiting loader does not hang the test.
  int get_char(bool blocking) override
  {
    if (keys.empty())
      return blocking || ++idle_polls % 4 == 0 ? '\n' : -1;
    int c = static_cast<unsigned char>(keys.front());
    keys.pop_front();
    return c;
  }
  int char_avail() override { return !keys.empty(); }
  int write(const char* s, unsigned long count, bool) override
  {
    output.append(s, count);
    ++write_calls;
    return static_cast<int>(count);
  }
  void irq_ack() override {}
  bool enable_rx_irq(bool) override { return false; }

  std::string output;
  unsigned write_calls = 0;
  unsigned idle_polls = 0;
  std::deque<char> keys;
};
