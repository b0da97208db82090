#include "manifest.h"

#include <fstream>
#include <iterator>

#include "boot_image_layout.h"

namespace {

// As many as the loader's module sorter holds.
constexpr std::size_t max_modules = 256;

const char* const blanks = " \t\r";

std::string trim(const std::string& s)
{
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The first word and the trimmed rest.
std::pair<std::string, std::string> split_word(const std::string& s)
{
  std::size_t end = s.find_first_of(blanks);
  if (end == std::string::npos)
    return {s, ""};
  return {s.substr(0, end), trim(s.substr(end))};
}

struct Module_statement
{
  const char* word;
  int type;
};
constexpr Module_statement module_statements[] = {
  {"module", Mod_type_other},
  {"kernel", Mod_type_kernel},
  {"veltor", Mod_type_veltor},
  {"roottask", Mod_type_root_task},
};

class Parser
{
public:
  explicit Parser(const std::string& manifest) : path(manifest)
  {
    std::size_t slash = manifest.rfind('/');
    folder = slash == std::string::npos ? "" : manifest.substr(0, slash + 1);
  }

  Boot_image_plan run()
  {
    std::ifstream in(path);
    if (!in)
      throw Manifest_error(path + ": cannot read the manifest");
    std::string line;
    while (std::getline(in, line))
      {
        ++line_number;
        statement(trim(line.substr(0, line.find('#'))));
      }
    return plan;
  }

private:
  [[noreturn]] void fail(const std::string& message) const
  {
    throw Manifest_error(path + ":" + std::to_string(line_number) + ": " + message);
  }

  void statement(const std::string& line)
  {
    if (line.empty())
      return;
    auto [word, rest] = split_word(line);
    if (word == "cmdline")
      return loader_cmdline(rest);
    if (word == "attr")
      {
        if (plan.modules.empty())
          fail("'attr' before any module");
        return plan.modules.back().attributes.push_back(attribute(rest));
      }
    if (word == "imageattr")
      return plan.attributes.push_back(attribute(rest));
    for (const Module_statement& m : module_statements)
      if (word == m.word)
        return module(m.type, rest);
    fail("unknown statement '" + word + "'");
  }

  void loader_cmdline(const std::string& text)
  {
    if (seen_cmdline)
      fail("a second 'cmdline'");
    seen_cmdline = true;
    plan.cmdline = text;
  }

  Attribute attribute(const std::string& rest) const
  {
    auto [key, value] = split_word(rest);
    if (key.empty())
      fail("attribute without a key");
    return Attribute{key, value};
  }

  void module(int type, const std::string& rest)
  {
    auto [file, args] = split_word(rest);
    if (file.empty())
      fail("module without a file");
    if (plan.modules.size() == max_modules)
      fail("more than " + std::to_string(max_modules) + " modules");

    Boot_image_plan::Module m;
    m.type = type;
    m.name = file;
    m.cmdline = args.empty() ? file : file + " " + args;
    m.contents = contents(file);
    plan.modules.push_back(std::move(m));
  }

  std::vector<unsigned char> contents(const std::string& file) const
  {
    std::string full = !file.empty() && file[0] == '/' ? file : folder + file;
    std::ifstream in(full, std::ios::binary);
    if (!in)
      fail("cannot read '" + full + "'");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
      fail("cannot read '" + full + "'");
    if (bytes.empty())
      fail("'" + full + "' is empty; the loader refuses empty modules");
    return bytes;
  }

  std::string path;
  std::string folder;
  unsigned line_number = 0;
  bool seen_cmdline = false;
  Boot_image_plan plan;
};

} // namespace

Boot_image_plan read_manifest(const std::string& path) { return Parser(path).run(); }
