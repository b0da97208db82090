#include "handoff/apply_kernel_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "handoff/kernel_option_table.h"
#include "handoff/kernel_options.h"
#include "handoff/kip_strings.h"
#include "handoff/loaded_kernel.h"
#include "util/cmdline.h"

// Announces the `zeb_cmd` field to the kernel.
static constexpr unsigned zeb_cmd_flag = 0x00800000;

// What is looked for in the kernel's line besides the table's options: the debugger command and
// the console options that moved to the loader. The kernel's options are matched anywhere, inside
// a word too, as they have always been; a leading blank is part of the text.
static const char zeb_cmd_text[] = " -zeb_cmd";
static const char* const moved_console_options[] = {"-comport", "-comspeed", "-comirq"};
static constexpr unsigned zeb_cmd_index = kernel_option_count;
static constexpr unsigned moved_first = zeb_cmd_index + 1;
static constexpr unsigned searched_count =
  moved_first + sizeof moved_console_options / sizeof *moved_console_options;
static_assert(searched_count <= max_occurrence_texts, "one walk finds at most that many texts");

// Where the value behind an option ends up: behind the blank or "=" that follows the option's
// first occurrence. Null when it does not occur or something else follows it.
static const char* value_behind(const char* option_end)
{
  return option_end && (*option_end == ' ' || *option_end == '=') ? option_end + 1 : nullptr;
}

static void copy_zeb_cmd(const char* cmd, char* field)
{
  unsigned n = 0;
  for (; n < Kernel_options::zeb_cmd_size - 1 && cmd[n] && cmd[n] != ' '; ++n)
    field[n] = cmd[n];
  field[n] = 0;
}

void apply_kernel_options(const char* cmdline, Kernel_options* opts)
{
  const char* texts[searched_count];
  for (unsigned i = 0; i < kernel_option_count; ++i)
    texts[i] = kernel_option_table[i].text;
  texts[zeb_cmd_index] = zeb_cmd_text;
  for (unsigned i = moved_first; i < searched_count; ++i)
    texts[i] = moved_console_options[i - moved_first];
  const char* ends[searched_count];
  find_first_occurrences(cmdline, texts, searched_count, ends);

  for (unsigned i = 0; i < kernel_option_count; ++i)
    {
      const Kernel_option& option = kernel_option_table[i];
      if (!option.field)
        {
          if (ends[i])
            opts->add_flags(option.flag);
        }
      else if (const char* value = value_behind(ends[i]))
        {
          opts->add_flags(option.flag);
          opts->set_value(option.field, static_cast<unsigned>(strtol(value, nullptr, 0)));
        }
    }

  if (const char* cmd = value_behind(ends[zeb_cmd_index]))
    {
      opts->add_flags(zeb_cmd_flag);
      copy_zeb_cmd(cmd, opts->zeb_cmd);
    }

  bool moved = false;
  for (unsigned i = moved_first; i < searched_count; ++i)
    moved |= ends[i] != nullptr;
  if (moved)
    puts("WARNING: Command line options -comport, -comspeed and -comirq\n"
         "         have been moved to quillmark and are shared between\n"
         "         Korvel and quillmark now. Please remove them from\n"
         "         your Korvel command line, they do not have an effect\n"
         "         there.");
}

static const char utest_option[] = "-utest_opts=";
static const char placeholder[] = "utest_opts=";
static constexpr unsigned placeholder_prefix = sizeof placeholder - 1;

// Calls `visit` with the room of each "utest_opts=" placeholder: the filler behind its prefix.
template <typename Visit>
static void for_each_placeholder(const Kip_strings& strings, Visit visit)
{
  for (char* s = strings.features(); s != strings.end(); s = Kip_strings::next(s))
    if (strncmp(s, placeholder, placeholder_prefix) == 0)
      visit(s + placeholder_prefix, strlen(s) - placeholder_prefix);
}

void fill_feature_placeholders(const char* cmdline, vq_kernel_info_t* kip)
{
  const char* value = find_option(cmdline, utest_option);
  if (!value)
    return;
  value += sizeof utest_option - 1;
  size_t length = 0;
  while (value[length] && !is_space(value[length]))
    ++length;

  Kip_strings strings(kip);
  // Every write is checked before the first placeholder is filled.
  for_each_placeholder(strings, [&](char* room, size_t room_size) {
    check_kip_write(kip, "a feature placeholder", room,
                    length < room_size ? length : room_size);
  });
  for_each_placeholder(strings, [&](char* room, size_t room_size) {
    size_t count = length;
    if (count > room_size)
      {
        printf("Warning: %s argument too long for feature placeholder. Truncated to fit.\n",
               utest_option);
        count = room_size;
      }
    // The filler behind the value stays: the kernel reads the string at its full length.
    memcpy(room, value, count);
  });
}
