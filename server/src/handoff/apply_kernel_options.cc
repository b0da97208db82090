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

// Where the value of `option` begins: behind the blank or "=" that follows the option's first
// occurrence. Null when it does not occur or something else follows it.
static const char* value_of(const char* cmdline, const char* option)
{
  const char* p = strstr(cmdline, option);
  if (!p)
    return nullptr;
  p += strlen(option);
  return *p == ' ' || *p == '=' ? p + 1 : nullptr;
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
  for (const Kernel_option& option : kernel_option_table)
    if (!option.field)
      {
        if (strstr(cmdline, option.text))
          opts->add_flags(option.flag);
      }
    else if (const char* value = value_of(cmdline, option.text))
      {
        opts->add_flags(option.flag);
        opts->set_value(option.field, static_cast<unsigned>(strtol(value, nullptr, 0)));
      }

  if (const char* cmd = value_of(cmdline, " -zeb_cmd"))
    {
      opts->add_flags(zeb_cmd_flag);
      copy_zeb_cmd(cmd, opts->zeb_cmd);
    }

  if (strstr(cmdline, "-comport") || strstr(cmdline, "-comspeed") || strstr(cmdline, "-comirq"))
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
