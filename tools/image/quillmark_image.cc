// quillmark-image: builds a bootable loader file from a manifest, lists what one carries, and
// checks a manifest.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_stamp.h"
#include "file_io.h"
#include "image_file.h"
#include "image_listing.h"
#include "manifest.h"
#include "manifest_check.h"
#include "output_file.h"
#include "pcr_prediction.h"

namespace {

// One row of the command table. `run` gets the arguments behind the command's name and returns the
// exit status.
struct Command
{
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

// Declared ahead because the table below takes the commands' addresses, while their definitions
// call usage_of, which reads the table.
int build(const std::vector<std::string>& args);
int list(const std::vector<std::string>& args);
int check(const std::vector<std::string>& args);
int pcr(const std::vector<std::string>& args);
int simulate(const std::vector<std::string>& args);

// `run` finds a command here by name, and the usage is printed in this order. Each text starts
// with the command line itself, as usage_of puts "usage: " before it, and ends with a newline.
const Command commands[] = {
  {"build",
   "quillmark-image build MANIFEST -o OUT.efi [--board BOARD | --loader LOADER.efi] [--loader-elf LOADER.so]\n"
   "                      [--force]\n"
   "  -o, --output: OUT.efi, or - for standard output (also -oOUT.efi, --output=OUT.efi).\n"
   "  Packs the modules the manifest names into a copy of the board's loader (default zynqmp),\n"
   "  after every check of 'check', whose warnings it prints. --force builds what the loader\n"
   "  will refuse at boot (no or two kernels, a kernel behind the root pager or root task, more\n"
   "  than 128 modules, empty modules, programs without what the loader needs), to test the\n"
   "  loader's own refusals.\n",
   build},
  {"list",
   "quillmark-image list [--json] IMAGE.efi\n"
   "  Shows the board, the loader's command line and every module; status 1 if a module's\n"
   "  contents do not match their digest. Reads signed images too. In --json strings, bytes that\n"
   "  are no UTF-8 stand as \\udcXX (U+DC00 + the byte), as Python's surrogateescape reads them.\n",
   list},
  {"check",
   "quillmark-image check MANIFEST\n"
   "  Checks a manifest without building; status 1 on an error, warnings leave it 0.\n",
   check},
  {"pcr",
   "quillmark-image pcr [--bank sha256] [--initial HEX] IMAGE.efi\n"
   "  Predicts the PCR the loader's measured boot extends (PCR 9) from the image alone: the\n"
   "  events the loader logs, each with its digest, then the PCR's value after them, starting\n"
   "  from HEX, its value when the loader starts (default zero). sha256 is the only bank.\n",
   pcr},
  {"simulate",
   "quillmark-image simulate IMAGE.efi [--board BOARD] [--ram MIB] [--map FILE.svg]\n"
   "  A dry run without QEMU: the loader's own start-up runs on the host over the image's boot\n"
   "  image, with the board's platform code and the memory map and UART its firmware gives\n"
   "  (BOARD defaults to the image's): zynqmp as under the project's test firmware (RAM from\n"
   "  address 0, probed; --ram a power of two from 64 to 2048, default 2048), qemu-virt as under\n"
   "  EDK2 (--ram at least 128 but not 185 to 188, default 512). Prints the transcript up to the\n"
   "  kernel's entry, a line '--- ' telling how start-up ended, then the decoded hand-off: each\n"
   "  node's KIP and kernel options record, the MBI with each module, and the final regions.\n"
   "  --map draws the hand-off with quillmark-map. Status 0 when start-up reaches the kernel, 1\n"
   "  if it stops (the transcript says why) or the map cannot be drawn, 2 for a refused command\n"
   "  line.\n",
   simulate},
};

// A command line the tool cannot take: named, with a hint, status 2.
struct Usage_error : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// Takes the stream from its caller and prints the commands' full usage texts, a blank line after
// each.
void print_usage(std::ostream& out)
{
  out << "usage: quillmark-image COMMAND [ARGS...]   (--help, --version; COMMAND --help)\n\n";
  for (const Command& c : commands)
    out << c.usage << "\n";
}

// This command's options and operands; `--help` anywhere prints its usage.
struct Arguments
{
  // Options in the order given, under their canonical names; a flag has an empty value. Repeats
  // are kept, and `option` decides between them.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  bool help = false;
};

// Options that are other spellings of one: the value goes to the first name.
const std::pair<const char*, const char*> option_aliases[] = {{"--output", "-o"}};

// The value an argument carries in itself: "--name=VALUE" for a long option, "-xVALUE" for a
// short one; false when it is no such spelling of one of `with_value`.
bool joined_value(const std::string& a, const std::vector<std::string>& with_value, std::string& name,
                  std::string& value)
{
  // "--output=x" matches the prefix "--output=", and "-ox" matches "-o". A long option may have an
  // empty value behind its "=", so its size may equal the prefix's. A short one needs at least one
  // more character, since a bare "-o" takes its value from the next argument.
  for (const std::string& n : with_value)
    {
      bool long_name = n.compare(0, 2, "--") == 0;
      std::string prefix = long_name ? n + "=" : n;
      if (a.size() > prefix.size() - (long_name ? 1 : 0) && a.compare(0, prefix.size(), prefix) == 0
          && (long_name || n.size() == 2))
        {
          name = n;
          value = a.substr(prefix.size());
          return true;
        }
    }
  return false;
}

// Splits a command's arguments into options and operands and throws Usage_error for what fits
// neither. `with_value` is a copy because the aliases are added to it. An error is thrown even
// when --help is present, as the whole line is parsed before the caller looks at `help`.
Arguments parse(const std::string& command, const std::vector<std::string>& args,
                std::vector<std::string> with_value, const std::vector<std::string>& flags)
{
  Arguments out;
  auto has = [](const std::vector<std::string>& names, const std::string& a) {
    return std::find(names.begin(), names.end(), a) != names.end();
  };
  auto canonical = [](const std::string& name) {
    for (const auto& [alias, main_name] : option_aliases)
      if (name == alias)
        return std::string(main_name);
    return name;
  };
  // An alias is accepted just where the command takes its main name, so 'build' knows --output and
  // 'check' refuses it.
  for (const auto& [alias, main_name] : option_aliases)
    if (has(with_value, main_name))
      with_value.push_back(alias);
  for (std::size_t i = 0; i < args.size(); ++i)
    {
      // The order of the tests matters. An exact option name comes before the joined spellings and
      // takes the next argument whatever it looks like, so "-o -" names standard output and "-o
      // --help" names a file. The test for unknown options comes late, when the known spellings
      // are ruled out. A lone "-" is an operand.
      const std::string& a = args[i];
      std::string name, value;
      if (a == "--help" || a == "-h")
        out.help = true;
      else if (has(with_value, a))
        {
          if (i + 1 == args.size())
            throw Usage_error("'" + a + "' needs a value");
          out.options.emplace_back(canonical(a), args[++i]);
        }
      else if (joined_value(a, with_value, name, value))
        out.options.emplace_back(canonical(name), value);
      else if (has(flags, a))
        out.options.emplace_back(a, "");
      else if (a.size() > 1 && a[0] == '-')
        throw Usage_error("unknown option '" + a + "' for '" + command + "'");
      else
        out.operands.push_back(a);
    }
  return out;
}

// The last of several wins: "--board a --board b" gives b. An option given with an empty value
// replaces the fallback too. The name must be the canonical one, "-o" and not "--output".
std::string option(const Arguments& a, const std::string& name, const std::string& fallback = "")
{
  std::string value = fallback;
  for (const auto& [key, v] : a.options)
    if (key == name)
      value = v;
  return value;
}

// Every command takes one file: `what` names it with its article ("a MANIFEST").
void one_operand(const Arguments& a, const std::string& command, const std::string& what)
{
  if (a.operands.size() == 1)
    return;
  // Drops the article: "a MANIFEST" gives "needs a MANIFEST" when the operand is absent and "takes
  // one MANIFEST" when there are several.
  std::string noun = what.substr(what.find(' ') + 1);
  throw Usage_error("'" + command + "' " + (a.operands.empty() ? "needs " + what : "takes one " + noun));
}

// Looks among the options, where `parse` files the flags it was told to accept.
bool flag(const Arguments& a, const std::string& name)
{
  return std::any_of(a.options.begin(), a.options.end(), [&](const auto& o) { return o.first == name; });
}

// Returns the exit status 0, so that a command can end with `return usage_of(...)`.
int usage_of(const std::string& command)
{
  for (const Command& c : commands)
    if (command == c.name)
      std::cout << "usage: " << c.usage;
  return 0;
}

// "a/b" gives "a" and a bare name gives ".". "/b" gives an empty string, which still works for the
// callers here, as they append a path that begins with a slash.
std::string directory_of(const std::string& path)
{
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// This program's own file, wherever it was started from.
std::string program_file()
{
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the length it returns. If it
  // fails the result is empty, directory_of makes "." of that, and the paths built on it start at
  // the current directory.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Where the boards' loaders are: PREFIX/share/quillmark beside PREFIX/bin, installed or in the
// build tree, which mirrors it. Found from the program's own place, so that no build path is
// recorded in it.
std::string loader_directory()
{
  return directory_of(program_file()) + "/../share/quillmark";
}

// The boards there are loaders for, sorted.
std::vector<std::string> boards(const std::string& directory)
{
  // A directory that cannot be opened gives an empty list, which board_loader reports as "none
  // found in" that directory.
  std::vector<std::string> out;
  if (DIR* d = opendir(directory.c_str()))
    {
      const std::string prefix = "quillmark-", suffix = ".efi";
      while (dirent* e = readdir(d))
        {
          std::string name = e->d_name;
          // The name must be longer than prefix and suffix together, so that a board name is left
          // between them: "quillmark-zynqmp.efi" has 20 characters, and 20 - 10 - 4 leaves the 6
          // of "zynqmp".
          if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
              && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
        }
      closedir(d);
    }
  // readdir gives the entries in no particular order; sorting makes the list in the error message
  // the same each time.
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the name with the loaders found on disk, so that a misspelt board is answered with the
// available ones and status 2, not with a failure to open a file.
std::string board_loader(const std::string& board)
{
  std::string directory = loader_directory();
  std::vector<std::string> known = boards(directory);
  if (std::find(known.begin(), known.end(), board) == known.end())
    {
      std::string list;
      for (const std::string& b : known)
        list += (list.empty() ? "" : ", ") + b;
      throw Usage_error("unknown board '" + board + "'; the boards are: " + (list.empty() ? "none found in " + directory : list));
    }
  return directory + "/quillmark-" + board + ".efi";
}

// The ELF file the .efi was made from lies next to it, with the suffix .so.
std::string elf_next_to(const std::string& efi)
{
  // "x.efi" gives "x.so"; a name without that suffix keeps all of it, so "x.bin" gives "x.bin.so".
  std::string stem = efi.size() > 4 && efi.compare(efi.size() - 4, 4, ".efi") == 0 ? efi.substr(0, efi.size() - 4) : efi;
  return stem + ".so";
}

// Goes from the cheap refusals to the costly work: the command line, the manifest and its
// findings, the loader, then the output. The output is opened last, so an error before that point
// leaves it alone.
int build(const std::vector<std::string>& args)
{
  Arguments a = parse("build", args, {"-o", "--board", "--loader", "--loader-elf"}, {"--force"});
  if (a.help)
    return usage_of("build");
  one_operand(a, "build", "a MANIFEST");
  std::string manifest_path = a.operands[0], output = option(a, "-o");
  if (output.empty())
    throw Usage_error("'build' needs '-o OUT.efi'");
  if (!option(a, "--board").empty() && !option(a, "--loader").empty())
    throw Usage_error("'--board' and '--loader' exclude each other");
  // A loader given by its path is used as it stands; otherwise the board's name is looked up, with
  // zynqmp as the default.
  std::string loader = option(a, "--loader");
  if (loader.empty())
    loader = board_loader(option(a, "--board", "zynqmp"));
  // Unless named, the ELF file is expected beside whichever loader was chosen above.
  std::string loader_elf = option(a, "--loader-elf", elf_next_to(loader));

  // The flag acts twice: it relaxes the rules read_manifest applies, and it lets the build go on
  // after findings that would stop it. print_findings comes first in the condition below, so the
  // findings are printed with --force as well.
  bool force = flag(a, "--force");
  Manifest manifest = read_manifest(manifest_path, force ? Loader_rules::force : Loader_rules::enforce);
  // Whatever `check` finds, the build says; what the loader would refuse stops it.
  if (!print_findings(manifest_findings(manifest), std::cerr) && !force)
    throw std::runtime_error("'" + manifest_path + "' is refused: the loader would stop at boot ('--force' builds it)");
  std::vector<unsigned char> loader_efi = read_file(loader);
  // Empty at first, because the image has to be constructed inside the try block and used after
  // it. The .efi is read before that block and reports its own failure; a failure to read the ELF
  // file, or one in the constructor, is reported as the loader's.
  std::optional<Image_file> image;
  try
    {
      image.emplace(std::move(loader_efi), read_file(loader_elf), manifest);
    }
  catch (const std::runtime_error& e)
    {
      throw std::runtime_error("cannot use the loader '" + loader + "': " + e.what());
    }

  // The files the image is made from: the manifest, both loader files and each module's file.
  std::vector<std::string> inputs = {manifest_path, loader, loader_elf};
  for (const Manifest::Module_file& f : manifest.files)
    inputs.push_back(f.path);
  // Compared while the output is still unopened. Standard output is compared as /dev/stdout, so a
  // shell redirection onto an input is noticed too.
  for (const std::string& input : inputs)
    if (same_file(output == standard_output ? "/dev/stdout" : output, input))
      throw std::runtime_error("the output '" + output + "' is the input '" + input + "'; the image would replace it");

  // commit comes after write has returned: if writing throws, the output is never committed.
  Output_file out(output);
  image->write(out);
  out.commit();
  return 0;
}

// Prints the listing in full before it judges it, so a module with a wrong digest is still shown
// and the status alone turns to 1.
int list(const std::vector<std::string>& args)
{
  Arguments a = parse("list", args, {}, {"--json"});
  if (a.help)
    return usage_of("list");
  one_operand(a, "list", "an IMAGE");
  Image_listing listing = read_listing(a.operands[0]);
  if (flag(a, "--json"))
    print_listing_json(listing, std::cout);
  else
    print_listing(listing, std::cout);
  return listing.all_ok() ? 0 : 1;
}

// The findings go to standard output here, as they are this command's result; 'build' sends them
// to standard error.
int check(const std::vector<std::string>& args)
{
  Arguments a = parse("check", args, {}, {});
  if (a.help)
    return usage_of("check");
  one_operand(a, "check", "a MANIFEST");
  return check_manifest(a.operands[0], std::cout) ? 0 : 1;
}

// Needs nothing but the image: the listing supplies the events, and the PCR value is computed from
// them.
int pcr(const std::vector<std::string>& args)
{
  Arguments a = parse("pcr", args, {"--bank", "--initial"}, {});
  if (a.help)
    return usage_of("pcr");
  one_operand(a, "pcr", "an IMAGE");
  // The option defaults to the one bank there is, so leaving it out passes and any other name is
  // refused.
  if (option(a, "--bank", "sha256") != "sha256")
    throw Usage_error("'--bank " + option(a, "--bank") + "': the prediction knows the bank sha256 only");
  // Starts as all zeroes, which stand when --initial is absent or empty.
  Pcr_digest initial{};
  if (!option(a, "--initial").empty())
    {
      try
        {
          initial = digest_from_hex(option(a, "--initial"));
        }
      catch (const std::invalid_argument& e)
        {
          // Turned into a Usage_error so that a malformed value ends with status 2, as other
          // command-line mistakes do, and not with 1.
          throw Usage_error(std::string("'--initial': ") + e.what());
        }
    }
  // The same event list feeds the prediction and the printout, so the events shown are the ones
  // the PCR value was computed from.
  std::vector<Measured_event> events = measured_events(read_listing(a.operands[0]));
  print_prediction(events, predicted_pcr(events, initial), std::cout);
  return 0;
}

// The simulator is a program of its own, in ../libexec/quillmark from this one, so that this tool
// does not carry the loader's code and the fakes it runs on.
int simulate(const std::vector<std::string>& args)
{
  // The value of --ram is handed on as text and not checked here.
  Arguments a = parse("simulate", args, {"--board", "--ram", "--map"}, {});
  if (a.help)
    return usage_of("simulate");
  one_operand(a, "simulate", "an IMAGE");
  const std::string& image = a.operands[0];
  // The image is read for its board just when no --board is given. The name is tested below in
  // either case, as an image may carry a board the simulator has no firmware for.
  std::string board = option(a, "--board");
  if (board.empty())
    board = read_listing(image).board;
  if (board != "qemu-virt" && board != "zynqmp")
    throw Usage_error("'simulate' knows the firmware of zynqmp and qemu-virt, not of '" + board + "'");
  std::string map = option(a, "--map");
  if (map == "-")
    throw Usage_error("'--map -' would mix the picture into the transcript on standard output");
  // The directory this program lies in; the simulator and the map tool are found relative to it,
  // not through PATH.
  std::string tools = directory_of(program_file());
  std::string simulator = tools + "/../libexec/quillmark/quillmark-simulate";
  std::string map_tool = tools + "/quillmark-map";
  // Without a slash rfind returns npos, and npos + 1 is 0, so the whole name is kept. "out/a.efi"
  // on zynqmp gives "a.efi on zynqmp, simulated".
  std::string title = image.substr(image.rfind('/') + 1) + " on " + board + ", simulated";
  // Holds bare pointers into the strings above and below, so these must stay alive and unchanged
  // until execv. That is why `ram` and `title` are declared outside the conditions that use them.
  std::vector<const char*> argv = {simulator.c_str(), image.c_str(), "--board", board.c_str()};
  std::string ram = option(a, "--ram");
  if (!ram.empty())
    argv.insert(argv.end(), {"--ram", ram.c_str()});
  if (!map.empty())
    argv.insert(argv.end(), {"--map", map.c_str(), "--title", title.c_str(), "--map-tool", map_tool.c_str()});
  // execv finds the end of the arguments by this null pointer, so it has to be added last.
  argv.push_back(nullptr);
  // execv replaces the process without running destructors or exit handlers, so text still in the
  // buffer would be lost.
  std::cout.flush();
  // Returns on failure alone, so the exception below needs no condition; on success the
  // simulator's exit status becomes this command's. The cast suits execv's signature, which lacks
  // the const but leaves the strings unmodified.
  execv(simulator.c_str(), const_cast<char* const*>(argv.data()));
  throw std::runtime_error(simulator + ": " + system_reason());
}

// Handles what comes before a command, the global --help and --version, then passes the remaining
// arguments to the command named first. An option after the command's name is left to that
// command, so 'list --help' prints the usage of 'list' alone.
int run(const std::vector<std::string>& args)
{
  if (args.empty())
    throw Usage_error("no command");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h")
    {
      print_usage(std::cout);
      return 0;
    }
  if (first == "--version")
    {
      // The build's number and date, as every tool prints them: the build line without its
      // "Build: " and its compiler.
      std::string version = build_line + std::strlen("  Build: ");
      // Cuts at the last ", "; if there is none, rfind returns npos and the whole text is printed.
      std::cout << "quillmark-image " << version.substr(0, version.rfind(", ")) << "\n";
      return 0;
    }
  for (const Command& c : commands)
    if (first == c.name)
      return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
  // For an empty argument first[0] is the string's terminating zero, so it is reported as an
  // unknown command.
  throw Usage_error(first[0] == '-' ? "unknown option '" + first + "'" : "unknown command '" + first + "'");
}

} // namespace

// Turns exceptions into the exit status: 2 for a command line the tool cannot take, 1 for other
// failures. Otherwise the command's own status is returned, which can be 1 as well, as from 'list'
// and 'check'. Usage_error has to be caught first, because it derives from std::exception and the
// second handler would take it too.
int main(int argc, char** argv)
{
  try
    {
      return run(std::vector<std::string>(argv + 1, argv + argc));
    }
  catch (const Usage_error& e)
    {
      std::cerr << "quillmark-image: " << e.what() << " (see 'quillmark-image --help')\n";
      return 2;
    }
  catch (const std::exception& e)
    {
      std::cerr << "quillmark-image: " << e.what() << "\n";
      return 1;
    }
}
