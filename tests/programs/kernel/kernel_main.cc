// The test kernel: reports on the console UART that its options record describes what the loader
// handed over, runs the root pager and the root task, and ends the emulation with its verdict.

#include <stdint.h>

#include "boot_report.h"
#include "cpu_state.h"
#include "format.h"
#include "handoff_layout.h"
#include "le.h"
#include "semihost.h"
#include "uart.h"

extern "C" {
// Node 0's KIP and options record, the first ones in the image (kip.S).
__attribute__((visibility("hidden"))) extern const uint8_t tk_kip[];
__attribute__((visibility("hidden"))) extern const uint8_t tk_kernel_options[];
[[noreturn]] void tk_kernel_main(uint64_t entry_daif);
[[noreturn]] void tk_exception(uint64_t esr, uint64_t elr, uint64_t far);
}

namespace {

// Exit statuses beside 0 (all checks passed) and 1 (a check failed); kernel_start.S ends with 4
// when it meets a relocation it cannot apply.
constexpr uint32_t exit_no_console = 2, exit_exception = 3;

// Static, not on the stack: the exception handler starts over on the top of the stack.
Uart console{Uart::Kind::Pl011, 0, 0};
bool console_ready, in_exception;

void console_put(void*, char c) { console.put(c); }

const Sink console_sink{console_put, nullptr};

// Handed to the root pager and the root task, which have no console of their own.
void print_line(const char* text) { format(console_sink, "%s\n", text); }

}  // namespace

void tk_kernel_main(uint64_t entry_daif) {
  Uart::Kind kind;
  uint64_t base = read_le(tk_kernel_options, Opts_uart + Uart_base, 8);
  if (!Uart::kind_of_platform(reinterpret_cast<const char*>(tk_kip + Kip_platform), &kind) ||
      base == 0)
    semihost_exit(exit_no_console);
  console = Uart(kind, base,
                 static_cast<unsigned>(read_le(tk_kernel_options, Opts_uart + Uart_shift, 1)));
  console_ready = true;
  Boot_report report(console_sink, tk_kip, tk_kernel_options);
  semihost_exit(report.run(Cpu_state::read(entry_daif), print_line) ? 0 : 1);
}

void tk_exception(uint64_t esr, uint64_t elr, uint64_t far) {
  // Without semihosting the exit itself traps and comes back here: then only halt.
  if (in_exception) {
    for (;;) asm volatile("wfi");
  }
  in_exception = true;
  if (console_ready)
    format(console_sink, "TK: result FAIL exception esr=0x%lx elr=0x%lx far=0x%lx\n", esr, elr,
           far);
  semihost_exit(exit_exception);
}
