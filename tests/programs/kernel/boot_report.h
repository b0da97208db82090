#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "format.h"

using Print_line = void (*)(const char* line);

// The test kernel's account of what the loader handed over: one line per item in the form the
// boot tests parse, the checks on it, the calls of the root pager and the root task, the dumps
// of the KIP, the options record and the MBI, and the result line.
class Boot_report {
 public:
  Boot_report(Sink const& out, const uint8_t* kip, const uint8_t* options);

  // Prints the whole report, passing `print` to the programs it calls. True if all checks held.
  bool run(Cpu_state const& cpu, Print_line print);

 private:
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Records the first failed check under the name `format` makes.
  void check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void report_kip();
  void report_options();
  void report_features();
  void report_mbi();
  void report_modules();
  void call_program(uint64_t entry, unsigned module_type, const char* name, Print_line print);
  void dump(const char* name, const uint8_t* data, uint64_t size);

  unsigned descriptor_count() const;
  bool inside_descriptor(uint64_t first, uint64_t last, unsigned type) const;
  const uint8_t* record(unsigned i) const;
  bool has_module_type(unsigned type) const;
  uint64_t mbi_size() const;

  Sink out_;
  const uint8_t* kip_;
  const uint8_t* opts_;
  const uint8_t* mbi_ = nullptr;
  unsigned mods_count_ = 0;  // 0 unless the MBI header passed its checks
  bool failed_ = false;
  char failure_[64];  // the name of the first failed check
};
