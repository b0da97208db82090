#include "manifest.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "modules/boot_image_layout.h"

namespace {

// The blanks around and between words. Tested one character at a time: the string searches for
// a set of characters look each character up in the set with a call of its own, which under the
// address sanitizer checks the set's bytes every time.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where the first blank of `s` is, or its end.
std::size_t first_blank(std::string_view s)
{
  std::size_t at = 0;
  while (at < s.size() && !is_blank(s[at]))
    ++at;
  return at;
}

// The parts of a line are views into the manifest's text: a string is made only of what the
// manifest keeps.
std::string_view trim(std::string_view s)
{
  std::size_t first = 0, end = s.size();
  while (first < end && is_blank(s[first]))
    ++first;
  while (end > first && is_blank(s[end - 1]))
    --end;
  return s.substr(first, end - first);
}

// The first word and the trimmed rest.
std::pair<std::string_view, std::string_view> split_word(std::string_view s)
{
  std::size_t end = first_blank(s);
  return {s.substr(0, end), trim(s.substr(end))};
}

// A module record's size field is 32 bits wide.
constexpr std::uint64_t max_module_size = 0xffffffffull;

class Parser
{
public:
  Parser(const std::string& manifest, const File_size_lookup& lookup, Loader_rules r) : sizes(lookup), rules(r)
  {
    std::size_t slash = manifest.rfind('/');
    result.path = manifest;
    folder = std::string_view(result.path).substr(0, slash == std::string::npos ? 0 : slash + 1);
  }

  Manifest_reading run()
  {
    std::vector<unsigned char> text;
    try
      {
        text = read_file(result.path);
      }
    catch (const std::runtime_error& e)
      {
        return {{}, e.what()};
      }
    return parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  }

  // Lines end at '\n'; a last line without one counts, an empty text has none. The first
  // refusal ends the reading.
  Manifest_reading parse(std::string_view text)
  {
    for (std::size_t at = 0; at < text.size() && refusal.empty();)
      {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (line.find('\0') != std::string_view::npos)
          fail("a NUL byte in the line");
        else
          statement(trim(line.substr(0, line.find('#'))));
      }
    if (refusal.empty() && kernel_line == 0 && rules == Loader_rules::enforce)
      refusal = result.path + ": no 'kernel': the loader needs exactly one";
    if (!refusal.empty())
      return {{}, std::move(refusal)};
    return {std::move(result), {}};
  }

private:
  // A refusal is kept, not thrown, and every step returns when it has made one: under the
  // address sanitizer a throw and its unwinding cost more than reading a manifest.
  void fail(const std::string& message) { refusal = result.where(line_number) + message; }

  void statement(std::string_view line)
  {
    if (line.empty())
      return;
    auto [word, rest] = split_word(line);
    if (word == "cmdline")
      return loader_cmdline(rest);
    if (word == "attr")
      {
        if (result.plan.modules.empty())
          return fail("'attr' before any module");
        Attribute a;
        if (!attribute(rest, a))
          return;
        result.files.back().attribute_lines.push_back(line_number);
        return result.plan.modules.back().attributes.push_back(std::move(a));
      }
    if (word == "imageattr")
      {
        Attribute a;
        if (!attribute(rest, a))
          return;
        if (a.key == board_attribute)
          return fail("the image attribute '" + a.key + "' is the tool's: it names the loader's board");
        return result.plan.attributes.push_back(std::move(a));
      }
    if (word == "name")
      return module_name(rest);
    for (int type = 0; type < static_cast<int>(mod_type_count); ++type)
      if (word == mod_type_names[type])
        return module(type, rest);
    fail("unknown statement '" + std::string(word) + "'");
  }

  void loader_cmdline(std::string_view text)
  {
    if (result.cmdline_line)
      return fail("a second 'cmdline' (the first is on line " + std::to_string(result.cmdline_line) + ")");
    result.cmdline_line = line_number;
    result.plan.cmdline = text;
  }

  // False, with the refusal made, for an attribute without a key.
  bool attribute(std::string_view rest, Attribute& out)
  {
    auto [key, value] = split_word(rest);
    if (key.empty())
      {
        fail("attribute without a key");
        return false;
      }
    out = Attribute{std::string(key), std::string(value)};
    return true;
  }

  void module(int type, std::string_view rest)
  {
    auto [file, args] = split_word(rest);
    if (file.empty())
      return fail("module without a file");
    bool enforce = rules == Loader_rules::enforce;
    if (enforce && result.plan.modules.size() == max_modules)
      return fail("more than " + std::to_string(max_modules) + " modules: the loader's module information block holds " +
                  std::to_string(max_modules));
    if (type == Mod_type_kernel)
      {
        if (enforce && kernel_line)
          return fail("a second 'kernel' (the first is on line " + std::to_string(kernel_line) +
                      "): the loader takes exactly one");
        if (enforce && first_program_line)
          return fail("'kernel' after the " + std::string(mod_type_names[first_program_type]) + " on line " +
                      std::to_string(first_program_line) +
                      ": the loader takes the first program as the kernel's command line, so the kernel comes first");
        kernel_line = line_number;
      }
    if ((type == Mod_type_veltor || type == Mod_type_root_task) && !first_program_line)
      {
        first_program_line = line_number;
        first_program_type = type;
      }

    std::string full;
    full.reserve(folder.size() + file.size());
    if (file[0] != '/')
      full.append(folder);
    full.append(file);
    // Opened once, so that an unreadable file is refused with the system's reason here.
    Input_check opened = sizes(full);
    if (!opened.refusal.empty())
      return fail(opened.refusal);
    std::uint64_t size = opened.size;
    if (size == 0 && enforce)
      return fail("'" + full + "' is empty; the loader refuses empty modules");
    if (size > max_module_size)
      return fail("'" + full + "' is " + std::to_string(size) + " bytes; a module holds at most " +
                  std::to_string(max_module_size) + " (the record's size field is 32 bits wide)");

    // A manifest names a kernel, a root pager, a root task and a module or two: room for four
    // from the first saves the lists' first growths.
    if (result.files.empty())
      {
        result.plan.modules.reserve(4);
        result.files.reserve(4);
      }
    Boot_image_plan::Module m;
    m.type = type;
    m.name = file;
    m.cmdline = command_line(file, args);
    result.plan.modules.push_back(std::move(m));
    result.files.push_back(Manifest::Module_file{std::move(full), size, line_number, {}, std::string(args), 0});
  }

  static std::string command_line(std::string_view name, std::string_view args)
  {
    std::string line(name);
    if (!args.empty())
      line.append(" ").append(args);
    return line;
  }

  // The name the kernel and the root task see, in place of the path as written.
  void module_name(std::string_view name)
  {
    if (result.plan.modules.empty())
      return fail("'name' before any module");
    Manifest::Module_file& f = result.files.back();
    if (f.name_line)
      return fail("a second 'name' for the module on line " + std::to_string(f.line) + " (the first is on line " +
                  std::to_string(f.name_line) + ")");
    if (name.empty() || first_blank(name) != name.size())
      return fail("'name' takes one word: the module's name is the first word of its command line");
    f.name_line = line_number;
    Boot_image_plan::Module& m = result.plan.modules.back();
    m.name = name;
    m.cmdline = command_line(name, f.args);
  }

  File_size_lookup sizes;
  Loader_rules rules;
  std::string_view folder; // of result.path, which stays in place while the text is read
  unsigned line_number = 0;
  unsigned kernel_line = 0;
  unsigned first_program_line = 0; // the first root pager or root task
  int first_program_type = 0;
  Manifest result;
  std::string refusal;
};

Manifest accepted(Manifest_reading reading)
{
  if (!reading.refusal.empty())
    throw Manifest_error(reading.refusal);
  return std::move(reading.manifest);
}

} // namespace

Manifest read_manifest(const std::string& path, Loader_rules rules)
{
  return accepted(Parser(path, check_input, rules).run());
}

Manifest read_manifest_text(std::string_view text, const std::string& path,
                            const File_size_lookup& sizes, Loader_rules rules)
{
  return accepted(try_read_manifest_text(text, path, sizes, rules));
}

Manifest_reading try_read_manifest_text(std::string_view text, const std::string& path,
                                        const File_size_lookup& sizes, Loader_rules rules)
{
  return Parser(path, sizes, rules).parse(text);
}
