#pragma once

// The first occurrence of `option` that lies exactly at `cmdline` or right after white space,
// or null. Only the option text is compared, so "-wait" also matches "-waitfor".
const char* find_option(const char* cmdline, const char* option);

constexpr unsigned max_occurrence_texts = 32;

// For each of `count` options, what find_option finds for it, in one walk over the line for all:
// their first occurrences at the start of the line or right after white space, or null. Each
// option begins with a dash; at most `max_occurrence_texts` of them.
void find_options(const char* cmdline, const char* const* options, unsigned count,
                  const char** found);

// For each of `count` texts, where its first occurrence in `line` ends, or null: anywhere, inside
// a word too, as strstr would find it. Each text is a dash and what follows it, or a blank, a
// dash and what follows; at most `max_occurrence_texts` of them.
void find_first_occurrences(const char* line, const char* const* texts, unsigned count,
                            const char** ends);

// Where `text` continues behind `prefix` if it begins with it, else null.
const char* behind_prefix(const char* text, const char* prefix);

// The white space that separates options: space, tab, line feed, vertical tab, form feed and
// carriage return.
bool is_space(char c);
