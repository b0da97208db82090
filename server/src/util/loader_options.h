#pragma once

// The loader's own command-line options, in one table: start-up and the option parsers look them
// up by these names, the image tool's `check` knows them from it, the command-line fuzz target
// walks it, and a test holds the README's list of options against it.

enum class Loader_option_kind
{
  flag,  // the whole word
  value, // the name is a prefix; the value follows it
};

// Inline: each name has one address in every file, by which Loader_cmdline tells them apart.
namespace Loader_option_name {
inline constexpr char noserial[] = "-noserial";
inline constexpr char wait[] = "-wait";
inline constexpr char maxmem[] = "-maxmem=";
inline constexpr char mem[] = "-mem=";
// The value follows one separator character (a blank or "="), or is the next word.
inline constexpr char modaddr[] = "-modaddr";
inline constexpr char presetmem[] = "-presetmem=";
inline constexpr char noverify[] = "-noverify";
}

struct Loader_option
{
  const char* name;
  Loader_option_kind kind;
  const char* usage; // the option as a user writes it
  const char* sets;  // what it does, one line
};

constexpr Loader_option loader_options[] = {
  {Loader_option_name::noserial, Loader_option_kind::flag, "-noserial",
   "no console output for the rest of the run; the kernel is told as well"},
  {Loader_option_name::wait, Loader_option_kind::flag, "-wait",
   "before the banner, wait for a key (\"is waiting for key input to continue...\")"},
  {Loader_option_name::maxmem, Loader_option_kind::value, "-maxmem=MIB",
   "limit the RAM list to this many MiB"},
  {Loader_option_name::mem, Loader_option_kind::value, "-mem=SIZE@START",
   "a RAM region (repeatable); with any, the board's RAM detection is skipped"},
  {Loader_option_name::modaddr, Loader_option_kind::value, "-modaddr ADDR",
   "the lowest address for the packed modules (default 0x01100000, rounded up to a page)"},
  {Loader_option_name::presetmem, Loader_option_kind::value, "-presetmem=BYTE",
   "fill free RAM with BYTE before the jump"},
  {Loader_option_name::noverify, Loader_option_kind::flag, "-noverify",
   "no check of the modules against their digests, which are checked before any is read"},
};

// The length of an option's name, where a parser steps over it to its value.
template <unsigned long N>
constexpr unsigned long option_length(const char (&)[N])
{
  return N - 1;
}
