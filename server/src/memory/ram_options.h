#pragma once

// The loader's command-line settings of the RAM list.

class Loader_cmdline;

// A number as strtoul reads base 0, with an optional K/k, M or G suffix; *end is left behind
// it. All ones means the number is in error, as is any number with a minus sign.
unsigned long long parse_size(const char* text, const char** end);

// The RAM list's size limit from "-maxmem=" (MiB), or no limit without the option.
unsigned long long ram_size_limit(const Loader_cmdline& cmdline);

// Adds the region of every "-mem=size@start" to the RAM list; true if at least one was accepted.
bool add_ram_from_options(const Loader_cmdline& cmdline);
