#include "manifest_check.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "file_io.h"
#include "modules/boot_image_layout.h"
#include "program_check.h"
#include "util/loader_options.h"

namespace {

// The module attributes the loader reads.
const char* const known_attributes[] = {"nodes", "reloc"};

template <std::size_t N>
bool is_one_of(const std::string& word, const char* const (&names)[N])
{
  for (const char* name : names)
    if (word == name)
      return true;
  return false;
}

// The loader's option a word is: a flag is the whole word, an option with a value begins with
// its name; null for none.
const Loader_option* loader_option(const std::string& word)
{
  for (const Loader_option& option : loader_options)
    if (option.kind == Loader_option_kind::flag ? word == option.name
                                                : word.compare(0, std::strlen(option.name), option.name) == 0)
      return &option;
  return nullptr;
}

bool all_digits(const std::string& s)
{
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A number as the loader reads one with base 0 (0x for hexadecimal, a leading 0 for octal),
// with an optional K, M or G behind it where `suffix` allows; the whole text, no sign.
bool is_number(const std::string& text, bool suffix)
{
  std::string t = text;
  if (suffix && !t.empty() && std::strchr("KkMG", t.back()))
    t.pop_back();
  if (t.empty() || t[0] == '-' || t[0] == '+')
    return false;
  std::size_t from = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') ? 2 : 0;
  for (std::size_t i = from; i < t.size(); ++i)
    if (!(from ? std::isxdigit(static_cast<unsigned char>(t[i])) : t[i] >= '0' && t[i] <= (t[0] == '0' ? '7' : '9')))
      return false;
  return true;
}

// What is wrong with the value of a loader option, or empty.
std::string option_value_problem(const std::string& option, const std::string& value)
{
  namespace name = Loader_option_name;
  if (option == name::maxmem)
    return all_digits(value) ? "" : "'-maxmem=' takes a decimal number of MiB";
  if (option == name::mem)
    {
      std::size_t at = value.find('@');
      if (at == std::string::npos || !is_number(value.substr(0, at), true) || !is_number(value.substr(at + 1), true))
        return "'-mem=' takes SIZE@START, each a number with an optional K, M or G";
      return "";
    }
  if (option == name::presetmem)
    return is_number(value, false) ? "" : "'-presetmem=' takes a byte value";
  return is_number(value, false) ? "" : "'-modaddr' takes an address";
}

// What is wrong with a "nodes" value, or empty: elements N or A-B between ':', decimal, each
// number a 32-bit value, each range serving a node.
std::string nodes_problem(const std::string& value)
{
  if (value.empty())
    return "'nodes' without a value serves every node; name them (0, 1:3, 0-2)";
  for (std::size_t at = 0; at < value.size();)
    {
      std::size_t end = value.find(':', at);
      if (end == std::string::npos)
        end = value.size();
      std::string element = value.substr(at, end - at);
      std::size_t dash = element.find('-');
      std::string first = element.substr(0, dash), last = dash == std::string::npos ? first : element.substr(dash + 1);
      if (element.find_first_not_of("0123456789-") != std::string::npos || dash != element.rfind('-'))
        return "the 'nodes' element '" + element +
               "' is neither a node N nor a range A-B of decimal numbers; the loader prints \"Invalid 'nodes' "
               "range: " + element + "\" for it and serves no node";
      if (first.empty() || last.empty())
        return "the 'nodes' element '" + element + "' has an empty number, which the loader reads as node 0";
      if (first.size() > 10 || std::stoull(first) > 0xffffffffull || last.size() > 10
          || std::stoull(last) > 0xffffffffull)
        return "the 'nodes' element '" + element + "' is past 4294967295; the loader reads it modulo 2^32";
      if (std::stoull(first) > std::stoull(last))
        return "the 'nodes' range '" + element + "' runs backwards and serves no node";
      at = end + 1;
    }
  return "";
}

struct Finder
{
  const Manifest& manifest;
  std::vector<Manifest_finding> out;

  void add(bool error, unsigned line, const std::string& text)
  {
    out.push_back({error, manifest.where(line) + (error ? "" : "warning: ") + text});
  }

  void programs()
  {
    bool types[mod_type_count] = {};
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
      {
        const Manifest::Module_file& f = manifest.files[i];
        const Boot_image_plan::Module& m = manifest.plan.modules[i];
        types[m.type] = true;
        if (m.type != Mod_type_other)
          for (const std::string& problem : program_problems(Input_file(f.path), m.type))
            add(true, f.line, "the " + std::string(mod_type_names[m.type]) + " '" + f.path + "': " + problem);
        for (std::size_t a = 0; a < m.attributes.size(); ++a)
          {
            const Attribute& attribute = m.attributes[a];
            if (!is_one_of(attribute.key, known_attributes))
              add(false, f.attribute_lines[a],
                  "the loader ignores the attribute '" + attribute.key + "' (it reads 'nodes' and 'reloc')");
            else if (attribute.key == "nodes")
              if (std::string problem = nodes_problem(attribute.value); !problem.empty())
                add(true, f.attribute_lines[a], problem);
          }
      }
    if (!types[Mod_type_kernel])
      return;
    for (int type : {Mod_type_veltor, Mod_type_root_task})
      if (!types[type])
        out.push_back({false, manifest.path + ": warning: no '" + mod_type_names[type] +
                                "'; the loader goes on with \"WARNING: No " + mod_type_names[type] +
                                " module for node 0 -- setup might not boot!\""});
  }

  void loader_command_line()
  {
    const std::string& words = manifest.plan.cmdline;
    unsigned line = manifest.cmdline_line;
    bool modaddr_next = false;
    for (std::size_t at = 0; (at = words.find_first_not_of(" \t", at)) != std::string::npos;)
      {
        std::size_t end = words.find_first_of(" \t", at);
        std::string word = words.substr(at, end - at);
        at = end;
        if (modaddr_next)
          {
            modaddr_next = false;
            if (std::string problem = option_value_problem(Loader_option_name::modaddr, word); !problem.empty())
              add(true, line, problem + ", not '" + word + "'");
            continue;
          }
        if (word[0] != '-')
          continue;
        const Loader_option* option = loader_option(word);
        if (!option)
          {
            add(false, line, "the loader does not know the option '" + word + "'");
            continue;
          }
        if (option->kind == Loader_option_kind::flag)
          continue;
        std::string value = word.substr(std::strlen(option->name));
        if (std::strcmp(option->name, Loader_option_name::modaddr) == 0)
          {
            // The value follows one separator character, or is the next word.
            if (value.empty())
              {
                modaddr_next = true;
                continue;
              }
            value = value.substr(1);
          }
        if (std::string problem = option_value_problem(option->name, value); !problem.empty())
          add(true, line, problem + ", not '" + word + "'; the loader would not read it as meant");
      }
    if (modaddr_next)
      add(true, line, "'-modaddr' takes an address, and none follows");
  }
};

} // namespace

std::vector<Manifest_finding> manifest_findings(const Manifest& manifest)
{
  Finder finder{manifest, {}};
  finder.programs();
  finder.loader_command_line();
  return std::move(finder.out);
}

bool print_findings(const std::vector<Manifest_finding>& findings, std::ostream& out)
{
  bool ok = true;
  for (const Manifest_finding& f : findings)
    {
      out << f.text << "\n";
      ok = ok && !f.error;
    }
  return ok;
}

bool check_manifest(const std::string& path, std::ostream& out)
{
  Manifest manifest;
  try
    {
      manifest = read_manifest(path);
    }
  catch (const std::runtime_error& e)
    {
      out << e.what() << "\n";
      return false;
    }
  bool ok = print_findings(manifest_findings(manifest), out);
  if (ok)
    out << path << ": ok, " << manifest.files.size() << (manifest.files.size() == 1 ? " module\n" : " modules\n");
  return ok;
}
