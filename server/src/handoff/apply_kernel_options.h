#pragma once

struct Kernel_options;
struct vq_kernel_info_t;

// Sets the record's flags, values and debugger command from the options of the kernel's
// command line, and warns about console options that no longer belong there.
void apply_kernel_options(const char* cmdline, Kernel_options* opts);

// Copies the value of the kernel's "-utest_opts=" into every "utest_opts=" placeholder among
// the KIP's feature strings, cut to the placeholder's room; the strings keep their lengths.
// Stops the run before the first write when a placeholder's write would leave the loaded kernel.
void fill_feature_placeholders(const char* cmdline, vq_kernel_info_t* kip);
