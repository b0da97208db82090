#pragma once

class Register_block;

// A serial device as the console sees it. Drivers are polled; nothing here takes interrupts.
class Uart
{
public:
  virtual bool setup(Register_block* regs) = 0;
  virtual ~Uart() = default;
  virtual void shutdown() = 0;
  virtual bool change_mode(unsigned mode, unsigned baud) = 0;
  // A received character, or -1 when none waits and `blocking` is false.
  virtual int get_char(bool blocking) = 0;
  virtual int char_avail() = 0;
  // Number of bytes handed to the device.
  virtual int write(const char* s, unsigned long count, bool blocking) = 0;
  virtual void irq_ack() = 0;
  virtual bool enable_rx_irq(bool enable) = 0;

protected:
  Register_block* regs = nullptr;
};
