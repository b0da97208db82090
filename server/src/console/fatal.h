#pragma once

// The fatal paths. Each ends in the reboot prompt and the platform's reset.
[[noreturn]] void panic(const char* format, ...) __attribute__((format(__printf__, 1, 2)));
[[noreturn]] void assert_fail(const char* expression, const char* file, unsigned line,
                              const char* function);
[[noreturn]] void key_press_reboot();
