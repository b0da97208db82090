#pragma once

// The first occurrence of `option` that lies exactly at `cmdline` or right after white space,
// or null. Only the option text is compared, so "-wait" also matches "-waitfor".
const char* find_option(const char* cmdline, const char* option);

// The white space that separates options: space, tab, line feed, vertical tab, form feed and
// carriage return.
bool is_space(char c);
